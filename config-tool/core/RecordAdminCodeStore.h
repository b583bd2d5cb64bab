#pragma once
// The dispatcher's admin code backed by the configuration record, so that a
// code adopted from a port-control reply is the one every later request sends.
#include "core/AdminCodeStore.h"
#include "core/ConfigRecord.h"

class RecordAdminCodeStore : public AdminCodeStore {
public:
    explicit RecordAdminCodeStore(tarvik::ConfigRecord& record) : m_record(record) {}
    std::string AdminCode() const override { return m_record.m_strAdminCode; }
    void SetAdminCode(const std::string& code) override { m_record.m_strAdminCode = code; }

private:
    tarvik::ConfigRecord& m_record;
};

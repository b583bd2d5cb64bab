#pragma once
// The admin code's home in the program: the configuration record (field 150),
// which every request sender reads.
#include "core/AdminCodeStore.h"
#include "core/ConfigRecord.h"

namespace tarvik {

class RecordAdminCodeStore : public AdminCodeStore {
public:
    explicit RecordAdminCodeStore(ConfigRecord& record) : m_record(record) {}
    std::string AdminCode() const override { return m_record.m_strAdminCode; }
    void SetAdminCode(const std::string& code) override { m_record.m_strAdminCode = code; }

private:
    ConfigRecord& m_record;
};

} // namespace tarvik

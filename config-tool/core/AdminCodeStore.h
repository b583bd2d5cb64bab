#pragma once
// The dispatcher's view of the configuration record: only the admin code,
// which a port-control reply may replace. The program backs it with
// ConfigRecord's m_strAdminCode; tests with a plain string.
#include <string>

class AdminCodeStore {
public:
    virtual ~AdminCodeStore() = default;
    virtual std::string AdminCode() const = 0;
    virtual void SetAdminCode(const std::string& code) = 0;
};

class PlainAdminCodeStore : public AdminCodeStore {
public:
    std::string AdminCode() const override { return m_code; }
    void SetAdminCode(const std::string& code) override { m_code = code; }

private:
    std::string m_code;
};

#pragma once
// The server's shared state: what the socket objects and the frame builders
// reach through it. One per server (the program has one; tests may run two).
#include <cstdint>
#include <string>

class CPendraxDlg;
class CListenSocket;
class CDataSocket;

struct CSharedState {
    CPendraxDlg* m_pMainDlg = nullptr;
    CListenSocket* m_pListenSocket = nullptr;
    CDataSocket* m_pDataSocket = nullptr;
    std::uint32_t m_nServerPort = 0;
    std::string m_strDeviceId;   // carried by every frame; set by Apply
    std::string m_strAdminCode;  // carried by every frame; set by Apply
};

#pragma once
// The directory of open dialogs: the main dialog and the six modeless tool
// dialogs. A dialog registers itself when it opens and unregisters when it
// closes (at the latest in its destructor); the dispatcher reaches dialogs
// only through it. Touched on the UI thread only, so plain pointers do: a
// dialog that is gone has unregistered before any later line is dispatched.
// A null pointer means the dialog is not open.
#include "core/DialogHandlers.h"

#include <cstdint>

class DialogDirectory {
public:
    void Register(MainDialogSink* dlg) { m_pMainDlg = dlg; }
    void Register(ConfigurationHandler* dlg) { m_pConfigurationDlg = dlg; }
    void Register(HistoryLogHandler* dlg) { m_pHistoryLogDlg = dlg; }
    void Register(PortControlHandler* dlg)
    {
        m_pPortControlDlg = dlg;
        ++m_nPortControlSerial;
    }
    void Register(ReportRequestHandler* dlg) { m_pReportRequestDlg = dlg; }
    void Register(FlashHandler* dlg) { m_pFlashDlg = dlg; }
    void Register(SatelliteViewHandler* dlg) { m_pGpsTestDlg = dlg; }

    // Clears the entry only when it still names this dialog.
    void Unregister(MainDialogSink* dlg) { clearIf(m_pMainDlg, dlg); }
    void Unregister(ConfigurationHandler* dlg) { clearIf(m_pConfigurationDlg, dlg); }
    void Unregister(HistoryLogHandler* dlg) { clearIf(m_pHistoryLogDlg, dlg); }
    void Unregister(PortControlHandler* dlg)
    {
        if (m_pPortControlDlg == dlg) {
            m_pPortControlDlg = nullptr;
            ++m_nPortControlSerial;
        }
    }
    void Unregister(ReportRequestHandler* dlg) { clearIf(m_pReportRequestDlg, dlg); }
    void Unregister(FlashHandler* dlg) { clearIf(m_pFlashDlg, dlg); }
    void Unregister(SatelliteViewHandler* dlg) { clearIf(m_pGpsTestDlg, dlg); }

    // The main dialog's constructor clears every entry.
    void ClearAll() { *this = DialogDirectory{m_nPortControlSerial + 1}; }

    MainDialogSink* MainDlg() const { return m_pMainDlg; }
    ConfigurationHandler* ConfigurationDlg() const { return m_pConfigurationDlg; }
    HistoryLogHandler* HistoryLogDlg() const { return m_pHistoryLogDlg; }
    PortControlHandler* PortControlDlg() const { return m_pPortControlDlg; }
    ReportRequestHandler* ReportRequestDlg() const { return m_pReportRequestDlg; }
    FlashHandler* FlashDlg() const { return m_pFlashDlg; }
    SatelliteViewHandler* GpsTestDlg() const { return m_pGpsTestDlg; }

    // Changes whenever a port control dialog opens or closes, so that a
    // request pending for one instance is not taken for the next.
    std::uint64_t PortControlSerial() const { return m_nPortControlSerial; }

    DialogDirectory() = default;

private:
    explicit DialogDirectory(std::uint64_t serial) : m_nPortControlSerial(serial) {}

    template <class T>
    static void clearIf(T*& slot, T* dlg)
    {
        if (slot == dlg)
            slot = nullptr;
    }

    MainDialogSink* m_pMainDlg = nullptr;
    SatelliteViewHandler* m_pGpsTestDlg = nullptr;
    HistoryLogHandler* m_pHistoryLogDlg = nullptr;
    ConfigurationHandler* m_pConfigurationDlg = nullptr;
    PortControlHandler* m_pPortControlDlg = nullptr;
    ReportRequestHandler* m_pReportRequestDlg = nullptr;
    FlashHandler* m_pFlashDlg = nullptr;
    std::uint64_t m_nPortControlSerial = 0;
};

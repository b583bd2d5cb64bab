#pragma once
// CConfigurationDlg: the modeless "Configuration" dialog. Its controls are the
// edit surface of the configuration record; it reads and writes the tracker's
// configuration, saves and loads configuration files, and opens the geofence
// and vehicle-port dialogs. It takes the &CONFGR / &CONFSR replies from the
// dispatcher while it is open (UI thread only).
#include "Latin1Text.h"
#include "core/ConfigRecord.h"
#include "core/ConfigTokens.h"
#include "core/DialogHandlers.h"
#include "core/GeofenceResult.h"
#include "ui/DialogTemplate.h"
#include "notify/Notifier.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class CSerialComm;
class TarvikContext;

class CConfigurationDlg : public QDialog, public ConfigurationHandler {
    Q_OBJECT
public:
    // Control ids of the dialog's own buttons and edits.
    enum : int {
        IDC_FILE_SAVE = 1025, IDC_FILE_READ = 1050, IDC_GEOFENCE = 1046, IDC_WRITE = 1051,
        IDC_READ = 1053, IDC_GMT_SIGN = 1068, IDC_VEHICLE_PORT = 1084, IDC_STATUS = 1052, IDC_CLOSE = 2,
    };

    struct Services {
        tarvik::ConfigRecord* record = nullptr;
        CSerialComm* comm = nullptr;
        common::Notifier* notifier = nullptr;
        // File names chosen by the user; empty = cancelled. Default: the Qt file dialogs.
        std::function<QString(QWidget* parent)> saveFileName;
        std::function<QString(QWidget* parent)> openFileName;
        // The geofence dialog run modally: its result on SETUP, nullopt otherwise.
        // Defaults: CGeofenceDlg::Run and CVehiclePortDlg::Run.
        std::function<std::optional<tarvik::GeofenceResult>(QWidget* parent)> runGeofence;
        // The vehicle-port dialog run modally (it writes fields 100..124 itself).
        std::function<void(QWidget* parent)> runVehiclePort;
    };

    explicit CConfigurationDlg(Services services, QWidget* parent = nullptr);
    ~CConfigurationDlg() override;

    // The main dialog's factory: a dialog on the program's record and link,
    // raising its boxes through `notifier`.
    static QDialog* Create(TarvikContext& context, common::Notifier& notifier);

    // ConfigurationHandler
    void OnConfgrReply(std::string_view line) override;
    void OnConfsrReply(std::string_view line) override;
    std::string LastConfsq() const override;
    void SetStatusText(const std::string& text) override;

    // Button handlers.
    void OnFileRead();
    void OnFileSave();
    void OnGeofenceDetectEnable();
    void OnConfigurationWrite();
    void OnConfigurationRead();
    void OnGmtSign();
    void OnVehiclePortSetup();

    // Copies every control into its field (not 71/72, the areas, 100..124, 150..153).
    void ControlsToRecord();
    // The record with every control gathered into it, nothing shown or stored yet.
    tarvik::GatheredConfig GatherControls() const;
    // Shows a field's value in its control by the field's form.
    void ShowField(int code, const std::string& value);
    std::string GatherField(int code) const;

    const common::ui::Controls& Controls() const { return m_controls; }

    void reject() override;  // CLOSE, Esc and the close box

private:
    void OnInitDialog();
    void ShowParsed(const tarvik::ParsedConfig& parsed);
    Latin1Bytes GatherLatin1(int code) const;
    bool LinkOpenOrSay();
    bool Send(const std::string& line);
    void Box(const std::string& text);

    Services m_services;
    common::ui::Controls m_controls;
    // Combo values the combo cannot show, kept until the user picks an item.
    std::map<int, std::string> m_keptComboText;
    bool m_registered = false;
};

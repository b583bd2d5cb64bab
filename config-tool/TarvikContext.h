#pragma once
// What the main dialog and the tool dialogs share for one run of the program:
// the serial link with its directory of open dialogs, the line dispatcher,
// the receive thread, the admin code's home, the message-box hook and the
// hand-over to the UI thread. Lives on the UI thread, outlives every dialog.
#include "core/AdminCodeStore.h"
#include "core/LineDispatcher.h"
#include "core/ReceivePath.h"
#include "core/SerialComm.h"
#include "core/UiInvoker.h"
#include "notify/Notifier.h"

class TarvikContext {
public:
    TarvikContext(AdminCodeStore& adminCode, common::Notifier& notifier, UiInvoker& ui);
    ~TarvikContext();  // closes the port: both threads joined
    TarvikContext(const TarvikContext&) = delete;
    TarvikContext& operator=(const TarvikContext&) = delete;

    AdminCodeStore& adminCode;
    common::Notifier& notifier;
    UiInvoker& ui;
    CSerialComm comm;
    LineDispatcher dispatcher;
    ReceivePath receivePath;
};

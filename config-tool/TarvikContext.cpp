/*
 * Wires the link, the dispatcher and the receive path together on construction.
 */
#include "TarvikContext.h"

TarvikContext::TarvikContext(AdminCodeStore& adminCodeStore, common::Notifier& boxes, UiInvoker& uiThread)
    : adminCode(adminCodeStore),
      notifier(boxes),
      ui(uiThread),
      dispatcher(comm.Directory(), adminCodeStore, boxes),
      receivePath(comm.m_QueueRead, dispatcher, uiThread)
{
    comm.SetUi(&ui, &notifier);
    comm.SetReceivePath(&receivePath);
}

TarvikContext::~TarvikContext()
{
    // Closing the port first joins both threads, so no thread still uses the receive path when it
    // is detached.
    comm.ClosePort();
    comm.SetReceivePath(nullptr);
}

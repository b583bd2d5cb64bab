#pragma once
// CTarvikApp: the application. Its run is the main dialog's modal loop.
class CTarvikApp {
public:
    // Builds the link, runs the main dialog modally and returns when it has
    // closed (with the port closed and both threads joined). Needs a QApplication.
    int InitInstance();
};

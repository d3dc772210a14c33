// The module's application object: its only use is the instance handle that
// the framework records in it when the module is loaded.
#pragma once

#include "velora/AfxApp.h"

namespace velora {

class CDummyApp : public CWinApp {
public:
    CDummyApp() : CWinApp(nullptr) {}
};

} // namespace velora

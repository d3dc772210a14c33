/*
 * Ties a DLL's application object to its module state and to the loader's notifications. The
 * CWinApp constructor stores itself in the static module state, where DllMain later finds it, so
 * the object must exist before process attach. The per-thread pointer is separate: it affects
 * AfxGetModuleState, while AfxGetApp and AfxGetInstanceHandle read the static state.
 */
#include "velora/AfxApp.h"

namespace {
AFX_MODULE_STATE s_processState;
thread_local AFX_MODULE_STATE* t_currentState = nullptr;
} // namespace

AFX_MODULE_STATE* AfxGetModuleState() { return t_currentState ? t_currentState : &s_processState; }

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : m_pPrevious(t_currentState) {
    t_currentState = state;
}

// Scopes on one thread must end in reverse order, since each restores what it found.
AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { t_currentState = m_pPrevious; }

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) {
    AfxGetStaticModuleState()->m_pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    // A later CWinApp may have taken the slot, which then stays untouched.
    if (state->m_pCurrentWinApp == this)
        state->m_pCurrentWinApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }
int CWinApp::Run() { return 0; }

CWinApp* AfxGetApp() { return AfxGetStaticModuleState()->m_pCurrentWinApp; }
HINSTANCE AfxGetInstanceHandle() { return AfxGetStaticModuleState()->m_hCurrentInstanceHandle; }

// The regular-DLL entry: records the module's instance handle in its state and
// its application object, and runs the application's start-up and shut-down.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    CWinApp* app = state->m_pCurrentWinApp;
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        state->m_hCurrentInstanceHandle = instance;
        if (app) {
            app->m_hInstance = instance;
            // FALSE here makes the DLL load fail.
            return app->InitInstance();
        }
    } else if (reason == DLL_PROCESS_DETACH && app) {
        app->ExitInstance();
    }
    return TRUE;
}

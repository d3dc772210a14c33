// The application-framework pieces a regular DLL needs: one application object
// per module, the module state that holds it, and the per-thread switch of the
// current module state. Linked statically into each module that uses it.
#pragma once

#include <windows.h>

class CWinApp;

struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    CWinApp* m_pCurrentWinApp = nullptr;
};

// The module's own state; each module that links this library defines it.
AFX_MODULE_STATE* AfxGetStaticModuleState();

// The calling thread's current module state (the process's own by default).
AFX_MODULE_STATE* AfxGetModuleState();

// Makes a module state current on the calling thread for the scope of the object.
class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;
    ~AFX_MAINTAIN_STATE2();

private:
    AFX_MODULE_STATE* m_pPrevious;
};

#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE2 afxManageState_(state)

class CWinApp {
public:
    explicit CWinApp(const char* appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();

    const char* m_pszAppName;
    HINSTANCE m_hInstance = nullptr;
};

// The application object of the calling module.
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

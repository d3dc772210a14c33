// Export and import of a plug-in module's public classes and functions: the
// module's own build exports them, every other user imports them.
#pragma once

#ifdef VELORA_MODULE_BUILD
#define VELORA_MODULE_API __declspec(dllexport)
#else
#define VELORA_MODULE_API __declspec(dllimport)
#endif

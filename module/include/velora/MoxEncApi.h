// Export and import of the module's public classes and functions.
#pragma once

#ifdef VELORA_MODULE_BUILD
#define VELORA_MODULE_API __declspec(dllexport)
#else
#define VELORA_MODULE_API __declspec(dllimport)
#endif

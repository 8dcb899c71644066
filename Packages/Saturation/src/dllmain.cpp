// Windows entry point: no work of the library's own. Thread notifications are
// turned off; the call reports failure in a DLL whose C runtime uses thread-
// local storage, which changes nothing, so the result is ignored and attach
// always succeeds.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

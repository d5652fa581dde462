// A stand-in for a bcrypt.dll that an attacker drops beside the program: when
// it is loaded it leaves a mark in the file named by PLANTED_DLL_MARKER, and
// it exports BCryptGenRandom so that a static import of it resolves.

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t marker[MAX_PATH * 2];
        const DWORD length = GetEnvironmentVariableW(L"PLANTED_DLL_MARKER", marker, MAX_PATH * 2);
        if (length > 0 && length < MAX_PATH * 2) {
            const HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE)
                CloseHandle(file);
        }
    }
    return TRUE;
}

extern "C" __declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, unsigned char*, ULONG, ULONG)
{
    return static_cast<LONG>(0xC0000001L);  // STATUS_UNSUCCESSFUL
}

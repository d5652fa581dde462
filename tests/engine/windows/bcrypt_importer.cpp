// A program that imports bcrypt.dll statically, as Vandrel.exe once did: run
// beside a planted bcrypt.dll it shows whether this system would load that
// copy (the control case of the DLL search test).

#include <windows.h>
#include <bcrypt.h>

int main()
{
    unsigned char byte = 0;
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG)) ? 0 : 1;
}

// Virtual-key codes for X key symbols.
#include "key_codes.h"

#include "vhgfx/win_types.h"

namespace vhgfx {

uint32_t virtualKey(uint32_t keysym)
{
    // Digits and letters are their upper-case ASCII codes.
    if (keysym >= '0' && keysym <= '9')
        return keysym;
    if (keysym >= 'A' && keysym <= 'Z')
        return keysym;
    if (keysym >= 'a' && keysym <= 'z')
        return keysym - 'a' + 'A';
    if (keysym >= 0xFFBE && keysym <= 0xFFD5) // F1 to F24
        return VK_F1 + (keysym - 0xFFBE);
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) // keypad digits
        return 0x60 + (keysym - 0xFFB0);
    switch (keysym) {
    case 0xFFAB: // KP_Add
        return VK_ADD;
    case 0xFFAD: // KP_Subtract
        return VK_SUBTRACT;
    case 0xFFAA: // KP_Multiply
        return 0x6A;
    case 0xFFAF: // KP_Divide
        return 0x6F;
    case 0xFF1B:
        return VK_ESCAPE;
    case 0xFF0D:
    case 0xFF8D: // KP_Enter
        return VK_RETURN;
    case ' ':
        return VK_SPACE;
    case 0xFF51: // Left, Up, Right, Down
    case 0xFF52:
    case 0xFF53:
    case 0xFF54:
        return 0x25 + (keysym - 0xFF51);
    case 0xFF55: // Prior, Next
        return 0x21;
    case 0xFF56:
        return 0x22;
    case 0xFF50: // Home, End
        return 0x24;
    case 0xFF57:
        return 0x23;
    default:
        return 0;
    }
}

} // namespace vhgfx

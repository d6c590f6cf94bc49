/* The driver header compiled as C, as a C host would include it. */
#include <stddef.h>

#include "drivers/include/plc_driver.h"

_Static_assert(offsetof(PLCDEVICEENTRY, unitFactor) == 4, "unit factor at 4");
_Static_assert(offsetof(PLCDEVICEENTRY, elementFactor) == 8, "element factor at 8");

int PlcDriverHeaderEntrySize(void) { return (int)sizeof(PLCDEVICEENTRY); }

/* Calls a loaded ParseAddress through the C typedef. */
int PlcDriverHeaderParse(void *fn, const char *text, char *station, char *device, char *number)
{
    PFN_ParseAddress parse = (PFN_ParseAddress)fn;
    return parse(text, PLCDRV_TYPE_WORD, 0, station, device, number);
}

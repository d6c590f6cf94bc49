/* The binary interface between the program and its PLC address driver modules (plain C). */
#ifndef TELVIUM_PLC_DRIVER_H
#define TELVIUM_PLC_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Address types passed as `type`: only 0 (bit list) and any other value (word list) differ,
   except that GetAddrData doubles the count for a double word. */
#define PLCDRV_TYPE_BIT 0
#define PLCDRV_TYPE_WORD 1
#define PLCDRV_TYPE_DWORD 2

/* Device codes of bit devices have bit 7 set. */
#define PLCDRV_BIT_CODE 0x80

/* ---- Output sizes --------------------------------------------------------------------------
   The largest number of bytes, terminating NUL included, that any driver writes into each
   output; a caller buffer of this size is always enough. An answer that would not fit is
   refused (result 0, or -1 for GetNextAlarm) and nothing longer is written. Inputs may be of any
   length. */

/* GetWordDevice / GetBitDevice: every name of the list followed by "|". */
#define PLCDRV_DEVICE_LIST_SIZE 256
/* ParseAddress station output: the station as written in the address, or the default station
   in decimal. */
#define PLCDRV_STATION_TEXT_SIZE 16
/* ParseAddress device output: one device name. */
#define PLCDRV_DEVICE_TEXT_SIZE 16
/* ParseAddress number output: the text behind the device name. */
#define PLCDRV_NUMBER_TEXT_SIZE 32
/* Whole address texts: GetNextAddr, GetOffsetAddr, GetRelateDevice and GetNextAlarm outputs
   and both GetDefaultParameter texts. An input that is longer than this, where an export copies
   its input to the output on failure, gives an empty output text instead. */
#define PLCDRV_ADDRESS_TEXT_SIZE 64
/* GetAddrData record output: 20 bytes from a network driver, 7 from a serial driver. */
#define PLCDRV_RECORD_SIZE 20
#define PLCDRV_SHORT_RECORD_SIZE 7

/* ---- Records ------------------------------------------------------------------------------ */

#pragma pack(push, 1)
/* One entry of the word or bit device table; 12 bytes, little-endian. The host reads the low
   byte of each field. */
typedef struct PLCDEVICEENTRY {
    uint32_t code;          /* device code; bit 7 set in the bit table */
    uint32_t unitFactor;    /* address units per 16-bit word: 16 for bits, 1 for words */
    uint32_t elementFactor; /* words of one element (word table); bits of the holding word,
                               or 0 (bit table) */
} PLCDEVICEENTRY;
#pragma pack(pop)

/* One advanced property of a driver: a text and a number (pointer-sized: 16 bytes an entry on a
   64-bit build). */
typedef struct ADVPROP {
    const char *text;
    int32_t value;
} ADVPROP;

#ifdef __cplusplus
static_assert(sizeof(PLCDEVICEENTRY) == 12, "PLCDEVICEENTRY is 12 bytes");
#else
_Static_assert(sizeof(PLCDEVICEENTRY) == 12, "PLCDEVICEENTRY is 12 bytes");
#endif

/* ---- Export names ------------------------------------------------------------------------- */

#define PLCDRV_GET_WORD_DEVICE "GetWordDevice"
#define PLCDRV_GET_BIT_DEVICE "GetBitDevice"
#define PLCDRV_GET_WORD_DEVICE_TABLE_LENGTH "GetWordDeviceTableLength"
#define PLCDRV_GET_WORD_DEVICE_TABLE "GetWordDeviceTable"
#define PLCDRV_GET_BIT_DEVICE_TABLE_LENGTH "GetBitDeviceTableLength"
#define PLCDRV_GET_BIT_DEVICE_TABLE "GetBitDeviceTable"
#define PLCDRV_GET_OPTIMIZE_TABLE "GetOptimizeTable"
#define PLCDRV_GET_DEFAULT_PARAMETER "GetDefaultParameter"
#define PLCDRV_GET_DEF_PLC_STATION_NR "GetDefPLCStationNr"
#define PLCDRV_GET_DEF_HMI_STATION_NR "GetDefHMIStationNr"
#define PLCDRV_GET_COM_PROPERTIES "GetCOMProperties"
#define PLCDRV_IS_FLOW_CONTROL "IsFlowControl"
#define PLCDRV_PARSE_ADDRESS "ParseAddress"
#define PLCDRV_CHECK_PLC_VALUE_RANGE "CheckPLCValueRange"
#define PLCDRV_GET_ADDR_DATA "GetAddrData"
#define PLCDRV_GET_NEXT_ADDR "GetNextAddr"
#define PLCDRV_GET_OFFSET_ADDR "GetOffsetAddr"
#define PLCDRV_GET_RELATE_DEVICE "GetRelateDevice"
#define PLCDRV_GET_NEXT_ALARM "GetNextAlarm"
#define PLCDRV_GET_PLC_ADV_PROP_LENGTH "GetPLCAdvPropLength"
#define PLCDRV_GET_PLC_ADV_PROP "GetPLCAdvProp"
#define PLCDRV_PRESET_ADV_PROP "PresetAdvProp"

/* ---- Function types, one per export --------------------------------------------------------
   Texts are NUL-terminated 8-bit strings; outputs are caller buffers of the sizes above. */

/* Writes the word (bit) device names, each followed by "|"; gives the number of names. */
typedef int (*PFN_GetWordDevice)(char *out);
typedef int (*PFN_GetBitDevice)(char *out);
/* The device tables: constant, owned by the module, never freed; null with length 0 when a
   driver has none. */
typedef int (*PFN_GetWordDeviceTableLength)(void);
typedef const PLCDEVICEENTRY *(*PFN_GetWordDeviceTable)(void);
typedef int (*PFN_GetBitDeviceTableLength)(void);
typedef const PLCDEVICEENTRY *(*PFN_GetBitDeviceTable)(void);
/* Read-grouping limits by index (0 to 4); 0 for an index the driver has no value for. */
typedef int (*PFN_GetOptimizeTable)(int index);
/* Two default address texts and the byte 2; gives 1. */
typedef int (*PFN_GetDefaultParameter)(char *first, char *second, unsigned char *value);
typedef unsigned char (*PFN_GetDefPLCStationNr)(void);
typedef unsigned char (*PFN_GetDefHMIStationNr)(void);
/* The default serial settings; gives 1. */
typedef int (*PFN_GetCOMProperties)(int *port, int *interfaceKind, int *baudRate,
                                    unsigned char *dataBits, unsigned char *stopBits,
                                    unsigned char *parity, int *last);
typedef int (*PFN_IsFlowControl)(void);
/* 1 when the text names a known device with a well-formed number. `number` may be null, and
   `device` only when `number` is. Outputs are written only on success. */
typedef int (*PFN_ParseAddress)(const char *text, int type, int defStation, char *station,
                                char *device, char *number);
/* 1 when the number lies inside the device's range. */
typedef int (*PFN_CheckPLCValueRange)(const char *device, const char *number, int type);
/* Upper-cases `text` in place; 1 with the record and its length (20 or 7), else 0. */
typedef int (*PFN_GetAddrData)(char *text, int defPort, int defStation, unsigned char type,
                               int count, unsigned char *record, unsigned char *recordLength);
/* Stepping: 1 and the neighbouring address, else 0 with the input copied to `out`.
   `direction` 1 is forward, anything else backward. */
typedef int (*PFN_GetNextAddr)(const char *text, unsigned char type, unsigned char count,
                               int direction, char *out);
typedef int (*PFN_GetOffsetAddr)(const char *text, unsigned char type, unsigned short offset,
                                 int direction, char *out);
/* The related device's unit and element factors and its address; 1 when `out` names it. */
typedef int (*PFN_GetRelateDevice)(const char *text, unsigned char type, unsigned char *unitFactor,
                                   unsigned char *elementFactor, char *out);
/* 1 when the next address passes the range check, 0 when it does not, -1 when the text is
   refused or cannot be stepped. `*maxLength` bounds both the input and the output text. */
typedef int (*PFN_GetNextAlarm)(const char *text, unsigned char type, unsigned char count,
                                const int *maxLength, char *out);
typedef int (*PFN_GetPLCAdvPropLength)(void);
typedef const ADVPROP *(*PFN_GetPLCAdvProp)(void);
/* Applies the property value text found at base + offset; gives 1. */
typedef int (*PFN_PresetAdvProp)(const char *base, int offset);

/* ---- Declarations for the driver modules themselves ---------------------------------------- */
#ifdef PLCDRV_BUILDING_DRIVER
#define PLCDRV_EXPORT __attribute__((visibility("default")))

PLCDRV_EXPORT int GetWordDevice(char *out);
PLCDRV_EXPORT int GetBitDevice(char *out);
PLCDRV_EXPORT int GetWordDeviceTableLength(void);
PLCDRV_EXPORT const PLCDEVICEENTRY *GetWordDeviceTable(void);
PLCDRV_EXPORT int GetBitDeviceTableLength(void);
PLCDRV_EXPORT const PLCDEVICEENTRY *GetBitDeviceTable(void);
PLCDRV_EXPORT int GetOptimizeTable(int index);
PLCDRV_EXPORT int GetDefaultParameter(char *first, char *second, unsigned char *value);
PLCDRV_EXPORT unsigned char GetDefPLCStationNr(void);
PLCDRV_EXPORT unsigned char GetDefHMIStationNr(void);
PLCDRV_EXPORT int GetCOMProperties(int *port, int *interfaceKind, int *baudRate,
                                   unsigned char *dataBits, unsigned char *stopBits,
                                   unsigned char *parity, int *last);
PLCDRV_EXPORT int IsFlowControl(void);
PLCDRV_EXPORT int ParseAddress(const char *text, int type, int defStation, char *station,
                               char *device, char *number);
PLCDRV_EXPORT int CheckPLCValueRange(const char *device, const char *number, int type);
PLCDRV_EXPORT int GetAddrData(char *text, int defPort, int defStation, unsigned char type,
                              int count, unsigned char *record, unsigned char *recordLength);
PLCDRV_EXPORT int GetNextAddr(const char *text, unsigned char type, unsigned char count,
                              int direction, char *out);
PLCDRV_EXPORT int GetOffsetAddr(const char *text, unsigned char type, unsigned short offset,
                                int direction, char *out);
PLCDRV_EXPORT int GetRelateDevice(const char *text, unsigned char type,
                                  unsigned char *unitFactor, unsigned char *elementFactor,
                                  char *out);
PLCDRV_EXPORT int GetNextAlarm(const char *text, unsigned char type, unsigned char count,
                               const int *maxLength, char *out);
PLCDRV_EXPORT int GetPLCAdvPropLength(void);
PLCDRV_EXPORT const ADVPROP *GetPLCAdvProp(void);
PLCDRV_EXPORT int PresetAdvProp(const char *base, int offset);
#endif

#ifdef __cplusplus
}
#endif

#endif

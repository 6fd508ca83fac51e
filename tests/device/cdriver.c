/* A driver written in plain C against arvexdriver.h, its lookup generated
 * from ARVEX_DRIVER_OPERATIONS: every operation returns its own ordinal as
 * the status, so a test can tell that each slot holds the right function. */
#include "arvexdriver.h"

#include <stddef.h>

#pragma GCC diagnostic ignored "-Wunused-parameter"

/* Every stub ignores its arguments (the unused-parameter warning is switched off above) and
   returns its own ordinal, so a call through slot n that returns n shows the slot holds the right
   function. */
static uint32_t initializeDriver(void *reserved) { return 2; }
static uint32_t shutdownDriver(void) { return 3; }
static uint32_t enumerateDevices(uint8_t *infos, uint32_t *count, uint32_t flags) { return 4; }
static uint32_t openDevice(uint32_t id, ArvexHandle *handle) { return 5; }
static uint32_t closeDevice(ArvexHandle h) { return 6; }
static uint32_t getParameter(ArvexHandle h, uint32_t id, void *out1, void *out2) { return 7; }
static uint32_t readDefaultSettings(ArvexHandle h, uint8_t *s) { return 8; }
static uint32_t readCameraSettings(ArvexHandle h, uint8_t *s) { return 9; }
static uint32_t refreshCameraSettings(ArvexHandle h, uint8_t *s) { return 10; }
/* Numbers that no function here returns, such as 11 or 17, get no function in this file. */
static uint32_t validateCameraSettings(ArvexHandle h, uint8_t *s) { return 12; }
static uint32_t querySetting(ArvexHandle h, uint8_t *s, uint32_t a, uint32_t b, uint32_t *out)
{
    return 13;
}
static uint32_t getSetting(ArvexHandle h, uint8_t *s, uint32_t id, uint32_t *out) { return 14; }
static uint32_t setSetting(ArvexHandle h, uint8_t *s, uint32_t id, uint32_t value) { return 15; }
static uint32_t captureLiveImage(ArvexHandle h, uint8_t *d, uint32_t ms) { return 16; }
/* Never calls the callback, so code driven through this table gets no grab-finished notification
   from it. */
static uint32_t startMemoryGrab(ArvexHandle h, uint32_t z1, uint32_t z2, uint32_t a, uint32_t b,
                                ArvexGrabFinishedCallback cb, uint32_t three, void *context)
{
    return 19;
}
static uint32_t stopMemoryGrab(ArvexHandle h, uint32_t *frames) { return 20; }
static uint32_t readImageByIndex(ArvexHandle h, uint32_t z1, uint32_t z2, uint32_t i, uint8_t *b)
{
    return 21;
}
static uint32_t getTriggerIndex(ArvexHandle h, uint32_t *p, uint32_t *q, uint32_t *r, uint32_t *s)
{
    return 22;
}
static uint32_t calibrateDevice(ArvexHandle h, uint32_t a, ArvexCalibrationCallback cb, void *c)
{
    return 24;
}
static uint32_t deviceAction25(ArvexHandle h) { return 25; }
static uint32_t resetDevice(ArvexHandle h) { return 27; }
static uint32_t readMemoryImage(ArvexHandle h, uint8_t *d, uint32_t *index) { return 29; }
static uint32_t deviceValue30(ArvexHandle h, uint32_t value) { return 30; }
static uint32_t saveToFile(ArvexHandle h, const char *path, uint32_t z1, uint32_t z2, uint32_t a,
                           uint32_t b, uint32_t c)
{
    return 33;
}
static uint32_t readSettingsFromFlash(ArvexHandle h, uint8_t *s) { return 34; }
static uint32_t writeSettingsToFlash(ArvexHandle h, uint8_t *s) { return 35; }
/* The only operation here that takes a reserved pointer in place of a device handle. */
static uint32_t setDriverOption(void *r, uint32_t option, uintptr_t value, uint32_t zero) { return 36; }
static uint32_t setParameter(ArvexHandle h, uint32_t id, uint32_t v1, uint32_t v2) { return 40; }
static uint32_t getStatus(ArvexHandle h, uint32_t *s0, uint32_t *s1, uint32_t *s2, uint32_t *s3,
                          uint32_t *s4, uint32_t *s5)
{
    return 41;
}
static uint32_t deviceAction47(ArvexHandle h) { return 47; }
static uint32_t setWriteToDisk(ArvexHandle h, uint32_t start, uint8_t *request,
                               ArvexW2dProgressCallback cb, void *context)
{
    return 50;
}
static uint32_t setLive(ArvexHandle h, uint32_t on) { return 71; }
static uint32_t setPivConfig(ArvexHandle h, const uint8_t *config) { return 73; }
static uint32_t getDeviceValue(ArvexHandle h, uint32_t id, uint32_t *out) { return 76; }
static uint32_t setDeviceValue(ArvexHandle h, uint32_t id, uint32_t value) { return 77; }
static uint32_t getStreamingGeometry(ArvexHandle h, uint8_t *geometry) { return 80; }

/* The switch cases come from expanding ARVEX_DRIVER_OPERATIONS with ARVEX_DRIVER_LOOKUP_CASE; any
   ordinal the list does not name falls to default and yields NULL. */
void *arvex_c_driver_operation(unsigned ordinal)
{
    switch (ordinal) {
    ARVEX_DRIVER_OPERATIONS(ARVEX_DRIVER_LOOKUP_CASE)
    default: return NULL;
    }
}

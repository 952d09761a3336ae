/*
 * Declares the state that must survive between XML events while a configuration is burnt. Element
 * values arrive one by one, so the version, signature and open cell are held as members until a
 * later element needs them. BurnConfig drives the class.
 */
#pragma once

#include "radio/appboardworker.h"
#include "radio/bufferedreader.h"
#include "radio/xmlparser.h"

// The values double as indexes into the name list in ElementOf.
enum CONF_ELEMENT {
    CONF_ELEMENT_VERSION = 0,
    CONF_ELEMENT_SIDE = 1,
    CONF_ELEMENT_SIGNATURE = 2,
    CONF_ELEMENT_APP_CELL = 3,
    CONF_ELEMENT_ID = 4,
    CONF_ELEMENT_DATA = 5,
    CONF_ELEMENT_NONE = 6,
};

const int kPartialRestoreTimeoutMs = 20000;
const int kApplyBootParametersTimeoutMs = 4000;

// Applies the elements of an XML configuration section to the radio's
// storage cells.
class ConfigurationBurner
{
public:
    ConfigurationBurner(MemoryManagerInterface &memory, AppBoardWorker &worker, PrintCallback printCallback);

    int OnElementValue(CONF_ELEMENT element, const char *text);
    void OnElementEnd(CONF_ELEMENT current, const char *name);
    int SetSignature(const char *text);
    int SetStorageCell(const char *text);
    int SetFirmwareVersion();

    static CONF_ELEMENT ElementOf(const char *name);

private:
    MemoryManagerInterface *m_memory;
    AppBoardWorker *m_worker;
    u32 m_version = 0;
    bool m_inCell = false;
    // Minus one means no id yet; data is then ignored.
    s32 m_cellId = -1;
    u32 m_side = 2;
    u8 m_signature[4] = {};
    bool m_signaturePresent = false;
    PrintCallback m_print;
};

int BurnConfig(AppBoardWorker &worker, MemoryManagerInterface &memory, BufferedReader &reader, u32 size,
               PrintCallback printCallback);

/*
 * Turns a stream of XML bytes into commands that rewrite the radio's storage cells. BurnConfig
 * feeds the parser one byte at a time, remembers which element is open and hands its text to a
 * ConfigurationBurner, which carries the version, the signature and the current cell from one
 * element to the next. The order matters: a partial storage restore comes first, then the cells,
 * then the boot parameters, and the configuration version is sent last. The first error ends the
 * run, so the version is not written after an incomplete burn.
 */
#include "radio/configurationburner.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ConfigurationBurner::ConfigurationBurner(MemoryManagerInterface &memory, AppBoardWorker &worker,
                                         PrintCallback printCallback)
    : m_memory(&memory), m_worker(&worker), m_print(printCallback)
{
}

CONF_ELEMENT ConfigurationBurner::ElementOf(const char *name)
{
    // The index found here is cast straight to CONF_ELEMENT, so this list must keep the order of
    // that enum.
    static const char *const names[] = {"Version", "Side", "Signature", "AppCell", "id", "data"};
    for (int i = 0; i < 6; ++i)
        if (std::strcmp(name, names[i]) == 0)
            return CONF_ELEMENT(i);
    return CONF_ELEMENT_NONE;
}

int ConfigurationBurner::OnElementValue(CONF_ELEMENT element, const char *text)
{
    switch (element) {
    case CONF_ELEMENT_VERSION: {
        unsigned a, b, c, d;
        if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
            DebugPrint(m_print, "ConfigurationBurner: bad configuration version\n");
            return ABL_FAILED;
        }
        m_version = (u32(a & 0xFF) << 24) | (u32(b & 0xFF) << 16) | (u32(c & 0xFF) << 8) | u32(d & 0xFF);
        return ABL_OK;
    }
    case CONF_ELEMENT_SIDE:
        if (std::strcmp(text, "RX") == 0)
            m_side = 2;
        else if (std::strcmp(text, "TX") == 0)
            m_side = 1;
        else
            return ABL_FAILED;
        return ABL_OK;
    case CONF_ELEMENT_SIGNATURE:
        return SetSignature(text);
    case CONF_ELEMENT_APP_CELL:
        // A cell opens on the text that follows its start tag, and it must be open before an id or
        // data counts.
        m_inCell = true;
        return ABL_OK;
    case CONF_ELEMENT_ID:
        if (m_inCell)
            m_cellId = std::atoi(text);
        return ABL_OK;
    case CONF_ELEMENT_DATA:
        // Data outside a cell, or ahead of the cell's id, is passed over without an error.
        if (m_inCell && m_cellId != -1)
            return SetStorageCell(text);
        return ABL_OK;
    default:
        return ABL_OK;
    }
}

// BurnConfig clears current once an element's text is handled, so the closing AppCell is mostly
// recognised by name. The test on current covers a cell that closes without any text.
void ConfigurationBurner::OnElementEnd(CONF_ELEMENT current, const char *name)
{
    // Every </AppCell> leaves the cell, so values after it never land in
    // the cell before.
    if (current == CONF_ELEMENT_APP_CELL || std::strcmp(name, "AppCell") == 0) {
        m_inCell = false;
        m_cellId = -1;
    }
}

int ConfigurationBurner::SetSignature(const char *text)
{
    const char *at = text;
    for (int index = 0;; ++index) {
        // A signature has at most four bytes, so reaching a fifth one is an error.
        if (index == 4) {
            DebugPrint(m_print, "SetSignature: signature is too big");
            return ABL_FAILED;
        }
        char *end = nullptr;
        while (*at == ' ' || *at == '\t')
            ++at;
        // Checked first because strtoul would accept a sign, and would return 0 where there are no
        // digits.
        if (!std::isxdigit(static_cast<unsigned char>(*at))) {
            DebugPrint(m_print, "SetSignature: invalid signature");
            return ABL_FAILED;
        }
        const unsigned long value = std::strtoul(at, &end, 16);
        m_signature[index] = static_cast<u8>(value);
        const char *colon = std::strchr(end, ':');
        // A colon at the very end also finishes the list: "12:34:" sets two bytes and leaves the
        // other two untouched, zero by default.
        if (!colon || colon[1] == 0)
            break;
        at = colon + 1;
    }
    m_signaturePresent = true;
    return ABL_OK;
}

int ConfigurationBurner::SetStorageCell(const char *text)
{
    if (m_version == 0) {
        DebugPrint(m_print, "SetStorageCell: unknown version\n");
        return ABL_FAILED;
    }
    // One x anywhere makes the whole cell hexadecimal; the two notations cannot be mixed.
    const bool hex = std::strchr(text, 'x') || std::strchr(text, 'X');
    // Each value needs a digit and, except the last, a separator. "1 2 3" has five characters and
    // reserves 5 / 2 + 1 = 3 bytes, so Insert need not reallocate.
    ByteArray bytes(*m_memory, nullptr, 0, std::strlen(text) / 2 + 1);
    // Values are separated by any run of white space (cells are written
    // indented and over several lines); each is one byte, 0 to 255.
    // Hexadecimal values are written 0x and digits.
    const char *at = text;
    for (;;) {
        while (*at && std::isspace(static_cast<unsigned char>(*at)))
            ++at;
        if (!*at)
            break;
        const char *start = at;
        if (hex) {
            // Two characters must be present before they are skipped, or the pointer could pass
            // the end of the text.
            if (at[0] != '0' || !at[1] || std::isspace(static_cast<unsigned char>(at[1]))) {
                DebugPrint(m_print, "SetStorageCell: unrecognized data format\n");
                return ABL_FAILED;
            }
            at += 2;
            start = at;
        }
        const unsigned base = hex ? 16 : 10;
        unsigned value = 0;
        for (;;) {
            const unsigned char c = static_cast<unsigned char>(*at);
            unsigned digit;
            if (std::isdigit(c))
                digit = unsigned(c - '0');
            else if (hex && std::isxdigit(c))
                digit = unsigned(std::tolower(c) - 'a' + 10);
            else
                break;
            // Accumulation stops once the value exceeds 255. The largest it can reach is 255 * 16
            // + 15 = 4095, so a long run of digits cannot wrap round to a valid byte.
            if (value <= 0xFF)
                value = value * base + digit;
            ++at;
        }
        // Refuses a prefix without digits, a value above 255, and a value that runs into another
        // character, as in "12,".
        if (at == start || value > 0xFF || (*at && !std::isspace(static_cast<unsigned char>(*at)))) {
            DebugPrint(m_print, "SetStorageCell: unrecognized data format\n");
            return ABL_FAILED;
        }
        if (!bytes.Insert(static_cast<u8>(value)))
            return ABL_FAILED;
    }
    if (bytes.GetSize() == 0) {
        DebugPrint(m_print, "SetStorageCell: unrecognized data format\n");
        return ABL_FAILED;
    }
    // The length is sent as a u16, so anything longer would be cut.
    if (bytes.GetSize() > 0xFFFF)
        return ABL_FAILED;
    const u16 cell = static_cast<u16>(m_cellId);
    int result = m_worker->SetStorageCellbyId(cell, bytes.GetData(), u16(bytes.GetSize()));
    if (result != ABL_OK) {
        DebugPrint(m_print, "SetStorageCell: SetStorageCellbyId failed with code=%d\n", result);
        return result;
    }
    // An accepted write is not taken as proof: the cell is read back and compared in full.
    result = m_worker->GetStorageCellbyId(cell);
    if (result != ABL_OK) {
        DebugPrint(m_print, "SetStorageCell: GetStorageCellbyId failed with code=%d\n", result);
        return result;
    }
    const Command &readBack = m_worker->GetResponseParams();
    if (readBack.GetParametersSize() == bytes.GetSize()
        && std::memcmp(readBack.GetParameters(), bytes.GetData(), bytes.GetSize()) == 0)
        return ABL_OK;
    // A radio that refuses or does not answer the verify has not confirmed
    // the value: the cell is not burnt.
    result = m_worker->VerifyStorageCellbyId(cell);
    if (result != ABL_OK) {
        DebugPrint(m_print, "SetStorageCell: VerifyStorageCellbyId failed with code=%d after a read-back mismatch\n",
                   result);
        return result;
    }
    DebugPrint(m_print, "SetStorageCell: VerifyStorageCellbyId is supported by FW and found mismatch.\n");
    const Command &verify = m_worker->GetResponseParams();
    // The verify answer may be longer than the value; only its leading bytes have to match.
    if (verify.GetParametersSize() >= bytes.GetSize()
        && std::memcmp(verify.GetParameters(), bytes.GetData(), bytes.GetSize()) == 0)
        return ABL_OK;
    DebugPrint(m_print, "SetStorageCell: VerifyStorageCellbyId failed, cell has wrong value.\n");
    return ABL_FAILED;
}

int ConfigurationBurner::SetFirmwareVersion()
{
    // Version, highest byte first, then four signature bytes that stay zero when the file gave no
    // signature.
    u8 parameters[8] = {u8(m_version >> 24), u8(m_version >> 16), u8(m_version >> 8), u8(m_version), 0, 0, 0, 0};
    if (m_signaturePresent)
        std::memcpy(parameters + 4, m_signature, 4);
    Command command(*m_memory, CMD_SET_CONFIGURATION_VERSION, COMMAND_TYPE_WRITE, parameters, sizeof parameters, 0xFF);
    return m_worker->SendCommand(command, kParameterTimeoutMs);
}

int BurnConfig(AppBoardWorker &worker, MemoryManagerInterface &memory, BufferedReader &reader, u32 size,
               PrintCallback printCallback)
{
    // Done before any byte is parsed, so even a configuration that later proves malformed has
    // already had this effect on the radio.
    int result = worker.SendCommand(PARTIAL_STORAGE_RESTORE, COMMAND_TYPE_WRITE, kPartialRestoreTimeoutMs);
    if (result != ABL_OK) {
        DebugPrint(printCallback, "BurnConfig: failed to perform partial storage restore\n");
        return result;
    }
    XmlParser parser(printCallback);
    ConfigurationBurner burner(memory, worker, printCallback);
    CONF_ELEMENT current = CONF_ELEMENT_NONE;
    for (u32 i = 0; i < size; ++i) {
        u8 byte = 0;
        if (reader.Read(&byte, 1) != 1) {
            DebugPrint(printCallback, "BurnConfig: failed to read firmware\n");
            return ABL_FAILED;
        }
        switch (parser.Deserialize(static_cast<char>(byte))) {
        case XML_EVENT_ERROR:
            DebugPrint(printCallback, "BurnConfig: xml parser error\n");
            return ABL_FAILED;
        case XML_EVENT_ELEMENT_START:
            current = ConfigurationBurner::ElementOf(parser.GetData());
            break;
        case XML_EVENT_ELEMENT_END:
            burner.OnElementEnd(current, parser.GetData());
            current = CONF_ELEMENT_NONE;
            break;
        case XML_EVENT_TEXT:
            result = burner.OnElementValue(current, parser.GetData());
            // Cleared so that a further piece of text, such as white space before the next tag, is
            // not applied to the same element.
            current = CONF_ELEMENT_NONE;
            if (result != ABL_OK) {
                DebugPrint(printCallback, "BurnConfig: failed to set element value\n");
                return result;
            }
            break;
        default:
            break;
        }
    }
    // Sent once the whole section has been read and every cell in it accepted.
    result = worker.SendCommand(APPLY_BOOT_PARAMETERS, COMMAND_TYPE_WRITE, kApplyBootParametersTimeoutMs);
    if (result != ABL_OK) {
        DebugPrint(printCallback, "Cannot apply boot params\n");
        return result;
    }
    return burner.SetFirmwareVersion();
}

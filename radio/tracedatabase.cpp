/*
 * Loads numbered format strings from XML and expands traces into text lines. TraceDatabase keeps
 * two tables, application and BB2, that share one lock and the same load and find code.
 * TraceFormatter looks up the format for a trace's id in the matching table and walks it character
 * by character, drawing one trace parameter for each conversion; text traces skip the tables. A
 * table must be loaded before traces that need it can be formatted. The formatter keeps its line
 * and specifier state in members, so it serves one call at a time.
 */
#include "radio/tracedatabase.h"

#include "radio/xmlparser.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

TraceDatabase::TraceDatabase(MemoryManagerInterface &memory, PrintCallback printCallback,
                             LockFactoryInterface &lockFactory)
    : m_memory(&memory), m_print(printCallback), m_lockFactory(&lockFactory)
{
    // Raw storage: no TraceEntry constructor runs, so only entries below the count may be read. A
    // failed allocation leaves null, which load and find test before they use a table.
    m_appTable = static_cast<TraceEntry *>(operator new[](sizeof(TraceEntry) * kMaxTraces, m_memory));
    m_bb2Table = static_cast<TraceEntry *>(operator new[](sizeof(TraceEntry) * kMaxTraces, m_memory));
    m_lock = m_lockFactory->CreateLock();
}

TraceDatabase::~TraceDatabase()
{
    // Texts go before the table that points at them. No lock is taken, so no other thread may
    // still be using the database.
    freeTexts(m_appTable, m_appCount);
    freeTexts(m_bb2Table, m_bb2Count);
    operator delete[](m_appTable, m_memory);
    operator delete[](m_bb2Table, m_memory);
    m_lockFactory->Recycle(m_lock);
}

void TraceDatabase::freeTexts(TraceEntry *table, size_t &count)
{
    for (size_t i = 0; table && i < count; ++i)
        operator delete[](table[i].text, m_memory);
    count = 0;
}

int TraceDatabase::LoadTraceFile(ReadCallback callback, void *context)
{
    return load(m_appTable, m_appCount, m_appInOrder, callback, context);
}

int TraceDatabase::BB2LoadTraceFile(ReadCallback callback, void *context)
{
    return load(m_bb2Table, m_bb2Count, m_bb2InOrder, callback, context);
}

int TraceDatabase::load(TraceEntry *table, size_t &count, bool &inOrder, ReadCallback callback, void *context)
{
    if (!m_lock || !table || !callback)
        return ABL_FAILED;
    ScopeLock lock(*m_lock);
    // A load replaces the table. Texts that FindTrace or BB2FindTrace returned from it earlier die
    // here. After a failure the entries read so far stay available.
    freeTexts(table, count);
    inOrder = true;
    XmlParser parser(m_print);
    char element[kTraceElementNameBytes] = {};
    u16 id = 0;
    // Reads one byte per call at a rising offset. Only the end of the root element finishes with
    // success; running out of data first is a failure.
    for (uint64_t offset = 0;; ++offset) {
        u8 byte = 0;
        if (callback(offset, &byte, 1, context) != 1) {
            DebugPrint(m_print, "TraceDatabase::LoadTraceFile: failed to read xml\n");
            return ABL_FAILED;
        }
        switch (parser.Deserialize(static_cast<char>(byte))) {
        case XML_EVENT_ERROR:
            DebugPrint(m_print, "TraceDatabase::LoadTraceFile: xml parser error\n");
            return ABL_FAILED;
        case XML_EVENT_ELEMENT_START:
            std::strncpy(element, parser.GetData(), sizeof element - 1);
            element[sizeof element - 1] = 0;
            break;
        case XML_EVENT_ELEMENT_END:
            if (std::strcmp(parser.GetData(), "root") == 0)
                return ABL_OK;
            break;
        case XML_EVENT_TEXT:
            if (std::strcmp(element, "index") == 0) {
                // The number applies to each string that follows until the next index. It is cut
                // to 16 bits: 65537 becomes 1.
                id = static_cast<u16>(std::strtoul(parser.GetData(), nullptr, 10));
            } else if (std::strcmp(element, "string") == 0) {
                if (count >= kMaxTraces) {
                    DebugPrint(m_print, "TraceDatabase::InsertTrace: maximum traces capacity reached\n");
                    return ABL_FAILED;
                }
                const size_t length = std::strlen(parser.GetData());
                char *text = static_cast<char *>(operator new[](length + 1, m_memory));
                if (!text) {
                    DebugPrint(m_print, "TraceDatabase::SetTrace: failed to allocate %d bytes\n", int(length + 1));
                    return ABL_FAILED;
                }
                std::memcpy(text, parser.GetData(), length + 1);
                // Entries stay in file order and are not sorted; this only notes a step down.
                // Equal neighbouring ids leave the flag alone.
                if (count > 0 && id < table[count - 1].id)
                    inOrder = false;
                table[count].id = id;
                table[count].text = text;
                // Counted only once id and text are in place, so freeTexts does not meet a
                // half-filled entry.
                ++count;
            }
            break;
        default:
            break;
        }
    }
}

// Binary search, which depends on ids rising through the table. With ids 2, 5, 9 and a search for
// 9, middle is 1, first becomes 2 and the next middle hits. The returned text stays owned by the
// table.
const char *TraceDatabase::find(const TraceEntry *table, size_t count, u16 id)
{
    if (!m_lock || !table || count == 0)
        return nullptr;
    ScopeLock lock(*m_lock);
    size_t first = 0, last = count;
    while (first < last) {
        const size_t middle = first + (last - first) / 2;
        if (table[middle].id == id)
            return table[middle].text;
        if (table[middle].id < id)
            first = middle + 1;
        else
            last = middle;
    }
    return nullptr;
}

const char *TraceDatabase::FindTrace(u16 id)
{
    return find(m_appTable, m_appCount, id);
}

const char *TraceDatabase::BB2FindTrace(u16 id)
{
    return find(m_bb2Table, m_bb2Count, id);
}

TraceFormatter::TraceFormatter(MemoryManagerInterface &memory, TraceDatabase &database, PrintCallback printCallback)
    : m_memory(&memory), m_database(&database), m_print(printCallback)
{
}

bool TraceFormatter::outputChar(char c)
{
    // One place is kept for the terminator: a line of 8 takes 7 characters.
    if (m_length + 1 >= m_lineSize) {
        DebugPrint(m_print, "TraceFormatter::OutputChar: output string is too long\n");
        return false;
    }
    m_line[m_length++] = c;
    m_line[m_length] = 0;
    return true;
}

void TraceFormatter::appendFormatted(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t room = m_lineSize - m_length;
    const int written = std::vsnprintf(m_line + m_length, room, format, args);
    va_end(args);
    if (written < 0) {
        m_line[m_length] = 0;
        DebugPrint(m_print, "TraceFormatter::FormatArgument: failed to format '%s'\n", m_specifier);
        return;
    }
    // vsnprintf returns the length it wanted. With room 10 and 15 wanted, 9 characters were
    // stored, so m_length grows by 9; a literal character after that fails in outputChar.
    m_length += size_t(written) < room ? size_t(written) : room - 1;
}

bool TraceFormatter::renderConversion(Trace &trace, bool bb2)
{
    // Lower-casing makes %X print like %x.
    const char conversion = static_cast<char>(std::tolower(static_cast<unsigned char>(m_specifier[m_specifierLength - 1])));
    if (!std::strchr("cdiuxs", conversion)) {
        DebugPrint(m_print, "TraceFormatter::FormatInternal: unknown specifier %s\n", m_specifier);
        return false;
    }
    // The printf format is rebuilt from the flags and width collected (only
    // digits, '#', '+' and '-' can be there) and the lower-case conversion.
    char format[kMaxSpecifierBytes + 2];
    std::memcpy(format, m_specifier, m_specifierLength - 1);
    format[m_specifierLength - 1] = conversion;
    format[m_specifierLength] = 0;
    unsigned width = 0;
    // Adds up runs of digits and refuses a width above kMaxFieldWidth before the format reaches
    // vsnprintf. A flag restarts the sum, so %-12d is checked as 12.
    for (size_t i = 1; i + 1 < m_specifierLength; ++i) {
        if (std::isdigit(static_cast<unsigned char>(format[i])))
            width = width > kMaxFieldWidth ? width : width * 10 + unsigned(format[i] - '0');
        else
            width = 0;
        if (width > kMaxFieldWidth) {
            DebugPrint(m_print, "TraceFormatter::FormatInternal: unknown specifier %s\n", m_specifier);
            return false;
        }
    }

    ByteArray parameter(*m_memory);
    // Taken only after the specifier has been accepted. Parameters are drawn in order, one per
    // conversion, and a trace with fewer than the format needs fails here.
    if (!(bb2 ? trace.BB2GetNextParameter(parameter) : trace.GetNextParameter(parameter))) {
        DebugPrint(m_print, "TraceFormatter::FormatInternal: unexpected format specifier\n");
        return false;
    }
    const size_t size = parameter.GetSize();
    const u8 *p = parameter.GetData();
    switch (conversion) {
    case 'c':
        if (size != 4) {
            DebugPrint(m_print, "TraceFormatter::FormatInternal: invalid character argument\n");
            return false;
        }
        appendFormatted(format, int(p[3]));
        return true;
    case 'd':
    case 'i':
    case 'u':
    case 'x': {
        if (size < 1 || size > 4) {
            DebugPrint(m_print, "TraceFormatter::FormatInternal: invalid integer argument\n");
            return false;
        }
        u32 value = 0;
        // The first byte is the most significant: 01 02 gives 0x0102, 258.
        for (size_t i = 0; i < size; ++i)
            value = (value << 8) | p[i];
        if (conversion == 'd' || conversion == 'i') {
            // Two bytes are widened through int16_t, so FF FE prints as -2 and not 65534.
            int signedValue = size == 2 ? int(int16_t(value)) : int(int32_t(value));
            appendFormatted(format, signedValue);
        } else {
            appendFormatted(format, unsigned(value));
        }
        return true;
    }
    case 's': {
        if (size != 4) {
            DebugPrint(m_print, "TraceFormatter::FormatInternal: invalid string argument\n");
            return false;
        }
        // The parameter is not the text but the id, in its last two bytes, of another entry in the
        // same table. That text goes in as an argument, so a percent sign in it is not expanded.
        const u16 id = HostUnsignedInteger16(p[2], p[3]);
        const char *text = bb2 ? m_database->BB2FindTrace(id) : m_database->FindTrace(id);
        if (!text)
            return false;
        appendFormatted(format, text);
        return true;
    }
    default:
        return false;
    }
}

bool TraceFormatter::formatInternal(char c, Trace &trace, bool bb2)
{
    if (m_state == 0) {
        if (c != '%')
            return outputChar(c);
        m_specifier[0] = '%';
        m_specifier[1] = 0;
        m_specifierLength = 1;
        m_state = 1;
        return true;
    }
    // The length modifier is dropped because values are passed as int or unsigned: %08lX is
    // collected as %08X.
    if (c == 'l')
        return true;
    if (m_specifierLength >= kMaxSpecifierBytes) {
        DebugPrint(m_print, "TraceFormatter::AppendFormatParameter: format specifier is too long\n");
        return false;
    }
    m_specifier[m_specifierLength++] = c;
    m_specifier[m_specifierLength] = 0;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '#' || c == '+' || c == '-')
        return true;
    m_state = 0;
    if (c == '%')
        return outputChar('%');
    return renderConversion(trace, bb2);
}

bool TraceFormatter::run(Trace &trace, const char *format, bool bb2)
{
    // An earlier format may have stopped inside a specifier, and that state must not leak into
    // this one.
    m_state = 0;
    for (const char *c = format; *c; ++c) {
        if (!formatInternal(*c, trace, bb2)) {
            DebugPrint(m_print, "TraceFormatter::Format: failed on string %s\n", format);
            return false;
        }
    }
    return true;
}

bool TraceFormatter::Format(Trace &trace, char *line, size_t lineSize)
{
    if (!line || lineSize == 0)
        return false;
    m_line = line;
    m_lineSize = lineSize;
    m_length = 0;
    // Emptied first, so that a failed lookup leaves an empty string; a failure later in run leaves
    // the part already written.
    line[0] = 0;
    if (trace.GetType() == Trace::kTextTrace) {
        ByteArray text(*m_memory);
        if (!trace.GetNextParameter(text)) {
            DebugPrint(m_print, "TraceFormatter::Format: cannot get native trace parameter");
            return false;
        }
        // The whole text is kept when it fits, its last character included.
        const size_t count = text.GetSize() < lineSize - 1 ? text.GetSize() : lineSize - 1;
        if (count)
            std::memcpy(line, text.GetData(), count);
        line[count] = 0;
        return true;
    }
    const u16 id = static_cast<u16>(trace.GetId() & 0xFFFF);
    const char *format = m_database->FindTrace(id);
    if (!format) {
        DebugPrint(m_print, "TraceFormatter::Format: cannot find index %d\n", int(trace.GetId()));
        return false;
    }
    return run(trace, format, false);
}

bool TraceFormatter::BB2Format(Trace &trace, char *line, size_t lineSize)
{
    if (!line || lineSize == 0)
        return false;
    m_line = line;
    m_lineSize = lineSize;
    m_length = 0;
    line[0] = 0;
    const u16 id = trace.GetBB2Id();
    const char *format = m_database->BB2FindTrace(id);
    if (!format) {
        DebugPrint(m_print, "TraceFormatter::Format: cannot find index %d\n", id);
        return false;
    }
    return run(trace, format, true);
}

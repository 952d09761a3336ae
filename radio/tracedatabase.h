#pragma once

#include "radio/applicationpacket.h"
#include "radio/bufferedreader.h"

const size_t kMaxTraces = 3000;
const size_t kTraceElementNameBytes = 32;

struct TraceEntry {
    u16 id;
    char *text;
};

// The id -> format text tables of the application and MAC (BB2) traces,
// loaded from trace-definition XML files.
class TraceDatabase
{
public:
    TraceDatabase(MemoryManagerInterface &memory, PrintCallback printCallback, LockFactoryInterface &lockFactory);
    ~TraceDatabase();
    TraceDatabase(const TraceDatabase &) = delete;
    TraceDatabase &operator=(const TraceDatabase &) = delete;

    int LoadTraceFile(ReadCallback callback, void *context);
    int BB2LoadTraceFile(ReadCallback callback, void *context);
    const char *FindTrace(u16 id);
    const char *BB2FindTrace(u16 id);
    size_t Count() const { return m_appCount; }
    size_t BB2Count() const { return m_bb2Count; }
    // Whether the ids of the last file loaded came in ascending order, as the
    // lookups need.
    bool InOrder() const { return m_appInOrder; }
    bool BB2InOrder() const { return m_bb2InOrder; }

private:
    int load(TraceEntry *table, size_t &count, bool &inOrder, ReadCallback callback, void *context);
    const char *find(const TraceEntry *table, size_t count, u16 id);
    void freeTexts(TraceEntry *table, size_t &count);

    MemoryManagerInterface *m_memory;
    TraceEntry *m_appTable;
    size_t m_appCount = 0;
    TraceEntry *m_bb2Table;
    size_t m_bb2Count = 0;
    bool m_appInOrder = true;
    bool m_bb2InOrder = true;
    PrintCallback m_print;
    LockFactoryInterface *m_lockFactory;
    LockInterface *m_lock;
};

const size_t kMaxSpecifierBytes = 63;
// Widest field a trace text may ask printf for; wider is refused.
const unsigned kMaxFieldWidth = 512;

// Renders one trace record with the format text of its id.
class TraceFormatter
{
public:
    TraceFormatter(MemoryManagerInterface &memory, TraceDatabase &database, PrintCallback printCallback);

    bool Format(Trace &trace, char *line, size_t lineSize);
    bool BB2Format(Trace &trace, char *line, size_t lineSize);

private:
    bool run(Trace &trace, const char *format, bool bb2);
    bool formatInternal(char c, Trace &trace, bool bb2);
    bool outputChar(char c);
    bool renderConversion(Trace &trace, bool bb2);
    void appendFormatted(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    MemoryManagerInterface *m_memory;
    int m_state = 0;
    char m_specifier[kMaxSpecifierBytes + 1] = {};
    size_t m_specifierLength = 0;
    char *m_line = nullptr;
    size_t m_lineSize = 0;
    size_t m_length = 0;
    TraceDatabase *m_database;
    PrintCallback m_print;
};

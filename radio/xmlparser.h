/*
 * Declares an XML tokenizer that takes its input through Deserialize one char at a time and
 * exposes the text of its token buffer through GetData.
 */
#pragma once

#include "radio/platform.h"

enum XML_EVENT {
    XML_EVENT_NONE = 0,
    XML_EVENT_ERROR = 1,
    XML_EVENT_ELEMENT_START = 2,
    XML_EVENT_ELEMENT_END = 3,
    XML_EVENT_TEXT = 4,
    XML_EVENT_ATTRIBUTE_NAME = 5,
    XML_EVENT_ATTRIBUTE_VALUE = 6,
};

const size_t kXmlTokenBytes = 512;
const size_t kXmlEntityBytes = 16;

// A byte-at-a-time XML tokenizer: one event per token, no document tree.
class XmlParser
{
public:
    explicit XmlParser(PrintCallback printCallback);

    int Deserialize(char c);
    // The pointer leads into the parser's own buffer, so it must not outlive the parser.
    const char *GetData() const { return m_token; }

private:
    bool append(char c);
    int emitToken(int event);
    bool decodeEntity();

    u32 m_state = 0;
    char m_token[kXmlTokenBytes] = {};
    size_t m_tokenLength = 0;
    char m_entity[kXmlEntityBytes + 1] = {};
    size_t m_entityLength = 0;
    int m_depth = 0;
    PrintCallback m_print;
};

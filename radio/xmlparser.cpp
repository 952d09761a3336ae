/*
 * Parses XML one character at a time without holding the document. Each Deserialize call moves a
 * state machine and returns an event or XML_EVENT_NONE; names, values and text collect in one
 * shared token buffer through append, and emitToken hands it over with the event. The caller must
 * read the token before passing the next character, which may overwrite it.
 */
#include "radio/xmlparser.h"

#include <cstdlib>
#include <cstring>

XmlParser::XmlParser(PrintCallback printCallback) : m_print(printCallback) {}

// The last byte is kept for the terminator. When the buffer is full the character is dropped and
// the caller reports an error.
bool XmlParser::append(char c)
{
    if (m_tokenLength >= kXmlTokenBytes - 1) {
        DebugPrint(m_print, "XmlParser::AppendDataByte: internal buffer is full\n");
        return false;
    }
    m_token[m_tokenLength++] = c;
    m_token[m_tokenLength] = 0;
    return true;
}

// Resets the length but leaves the text in place, so the caller can still read it.
int XmlParser::emitToken(int event)
{
    m_token[m_tokenLength] = 0;
    m_tokenLength = 0;
    return event;
}

// Numbers are decimal and keep their low byte: "#65" appends 'A'. Names other than amp, gt and lt
// are errors.
bool XmlParser::decodeEntity()
{
    m_entity[m_entityLength] = 0;
    if (m_entity[0] == '#' && m_entityLength > 1) {
        char *end = nullptr;
        const long value = std::strtol(m_entity + 1, &end, 10);
        if (end && *end == 0 && value >= 0)
            return append(static_cast<char>(value & 0xFF));
    } else if (std::strcmp(m_entity, "amp") == 0) {
        return append('&');
    } else if (std::strcmp(m_entity, "gt") == 0) {
        return append('>');
    } else if (std::strcmp(m_entity, "lt") == 0) {
        return append('<');
    }
    DebugPrint(m_print, "XmlParser::Deserialize: unknown escaped character %s\n", m_entity);
    return false;
}

// States: 0 outside content, 1 tag opening, 2 text, 3 between attributes, 4 attribute name, 5
// before its value, 6 quoted value, 7 "<?" section, 8 closing a tag, 9 "<!" section, 10 entity.
int XmlParser::Deserialize(char c)
{
    switch (m_state) {
    case 0:
        if (c == '<') {
            m_tokenLength = 0;
            m_state = 1;
        }
        return XML_EVENT_NONE;
    case 1:
        switch (c) {
        case ' ':
            m_state = 3;
            return emitToken(m_tokenLength ? XML_EVENT_ELEMENT_START : XML_EVENT_NONE);
        case '!':
            m_depth = 0;
            m_state = 9;
            return XML_EVENT_NONE;
        case '/':
            m_state = 8;
            // "<a/>" has a name by now, so it starts the element here and ends it at '>' with an
            // empty token. "</a>" has none yet and collects its name in state 8.
            return emitToken(m_tokenLength ? XML_EVENT_ELEMENT_START : XML_EVENT_NONE);
        case '>':
            m_state = 2;
            return emitToken(XML_EVENT_ELEMENT_START);
        case '?':
            m_state = 7;
            return XML_EVENT_NONE;
        default:
            return append(c) ? XML_EVENT_NONE : XML_EVENT_ERROR;
        }
    case 2:
        if (c == '&') {
            m_entityLength = 0;
            m_state = 10;
            return XML_EVENT_NONE;
        }
        if (c == '<') {
            m_state = 1;
            return emitToken(m_tokenLength ? XML_EVENT_TEXT : XML_EVENT_NONE);
        }
        return append(c) ? XML_EVENT_NONE : XML_EVENT_ERROR;
    case 3:
        if (c == ' ')
            return XML_EVENT_NONE;
        if (c == '>') {
            m_tokenLength = 0;
            m_token[0] = 0;
            m_state = 2;
            return XML_EVENT_NONE;
        }
        if (c == '/') {
            m_state = 8;
            return XML_EVENT_NONE;
        }
        m_state = 4;
        return append(c) ? XML_EVENT_NONE : XML_EVENT_ERROR;
    case 4:
        if (c == ' ')
            return XML_EVENT_NONE;
        if (c == '=') {
            m_state = 5;
            return emitToken(XML_EVENT_ATTRIBUTE_NAME);
        }
        return append(c) ? XML_EVENT_NONE : XML_EVENT_ERROR;
    case 5:
        if (c == ' ')
            return XML_EVENT_NONE;
        if (c == '"') {
            m_state = 6;
            return XML_EVENT_NONE;
        }
        DebugPrint(m_print, "XmlParser::Deserialize: unexpected character while reading attribute value\n");
        return XML_EVENT_ERROR;
    case 6:
        if (c == '"') {
            m_state = 3;
            // An empty value gives no event, so a name may be followed directly by another name.
            return emitToken(m_tokenLength ? XML_EVENT_ATTRIBUTE_VALUE : XML_EVENT_NONE);
        }
        return append(c) ? XML_EVENT_NONE : XML_EVENT_ERROR;
    case 7:
        if (c == '>')
            m_state = 0;
        return XML_EVENT_NONE;
    case 8:
        if (c == '>') {
            // Text after an end tag is skipped up to the next '<'.
            m_state = 0;
            return emitToken(XML_EVENT_ELEMENT_END);
        }
        return append(c) ? XML_EVENT_NONE : XML_EVENT_ERROR;
    case 9:
        // Counts nested brackets, so the '>' of an inner declaration does not end the section.
        if (c == '<') {
            ++m_depth;
        } else if (c == '>') {
            if (m_depth == 0)
                m_state = 0;
            else
                --m_depth;
        }
        return XML_EVENT_NONE;
    case 10:
        if (c == ';') {
            // Back to text with the token kept, so "a&lt;b" arrives as one text "a<b".
            m_state = 2;
            return decodeEntity() ? XML_EVENT_NONE : XML_EVENT_ERROR;
        }
        // Leaves room for the terminator that decodeEntity writes.
        if (m_entityLength >= kXmlEntityBytes - 1) {
            DebugPrint(m_print, "XmlParser::Deserialize: escaped character is too long\n");
            return XML_EVENT_ERROR;
        }
        m_entity[m_entityLength++] = c;
        return XML_EVENT_NONE;
    default:
        return XML_EVENT_ERROR;
    }
}

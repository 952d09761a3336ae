#pragma once

#include <QtGlobal>

// Intel HEX records of a radio application image, one record per line
// (lines end at LF; a CR and other white space after the checksum are
// ignored). A record is acceptable only when every field is hex digits,
// the byte count is at most kMaxDataBytes, the line holds every field it
// announces and the checksum is right.
namespace RadioHex {

constexpr int kMaxDataBytes = 128;

enum RecordType {
    kData = 0,
    kEndOfFile = 1,
    kExtendedSegment = 2,
    kStartSegment = 3,
    kExtendedLinear = 4,
    kStartLinear = 5,
};

struct Record
{
    int type = -1;
    quint16 address = 0;
    int count = 0;
    quint8 data[kMaxDataBytes] = {};
};

// Parses the line of length characters (without its LF). False for a line
// that is not an acceptable record: also type 2, types above 5 and an
// extended linear address without exactly two data bytes.
bool parseRecord(const char *line, int length, Record *out);

// Walks an image line by line from offset, as the upload does: each line
// ends at the next LF or at the end of the image.
class LineWalker
{
public:
    LineWalker(const char *image, qint64 size, qint64 offset = 0);
    // The next line and its length; false once no line starts inside the image.
    bool next(const char **line, int *length);
    // Where the next line begins.
    qint64 offset() const { return m_at; }

private:
    const char *m_image;
    qint64 m_size;
    qint64 m_at;
};

// Checks an image from offset the way the upload will send it, before
// anything is sent: every line up to the end-of-file record (or the end of
// the image) must be an acceptable record, and at least one must hold data.
// why gets the first fault.
bool checkImage(const char *image, qint64 size, qint64 offset, const char **why = nullptr);

} // namespace RadioHex

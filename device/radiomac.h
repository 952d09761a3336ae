#pragma once

#include <QtGlobal>

// The layout of a radio MAC image: section 1 (TX) and section 2 (RX), each
// after six header bytes and its 27-byte descriptor, then the daemon block's
// 33-byte header and its body to the end of the image. The section lengths
// come from bytes 19-22 of each descriptor; they are the image's word, so
// every sum is taken in 64 bits.
struct RadioMacLayout
{
    static constexpr int kDescriptorBytes = 27;
    static constexpr int kDaemonHeaderBytes = 33;

    qint64 descriptorOffset = 0; // of the chosen side's section
    qint64 sectionOffset = 0;
    qint64 sectionLength = 0;
    qint64 daemonHeaderOffset = 0;
    qint64 daemonBodyOffset = 0;
    qint64 daemonBodyLength = 0;
};

// False when the image is too short for the lengths it declares. side 2 is
// the RX radio (section 2); any other side takes section 1.
bool radioMacLayout(const quint8 *image, qint64 size, int side, RadioMacLayout *out);

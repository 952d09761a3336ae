/*
 * Assembles images in memory from sections the caller adds, with build() computing the layout
 * afresh on each call and leaving the object unchanged. The override fields let the header
 * disagree with the data or end early, for malformed input. The XML helpers make text usable as a
 * section's data, with cellXml() results joined and passed as cells.
 */
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

// Builds RIR files: a 256-byte header block, then the sections.
struct RirBuilder {
    struct Section {
        uint8_t type = 0;       // low nibble: 0 MAC, 1 application, 4 configuration
        uint8_t deviceType = 1; // 1 TX, 2 RX
        QByteArray data;
        uint32_t declaredSize = 0xFFFFFFFF; // when set, the size written in the descriptor
        QByteArray reserved = QByteArray(4, 0);
    };

    QByteArray version = QByteArray("\x02\x05\x07\x09", 4);
    QByteArray productId = QByteArray("PRODUCT-ID-0123\x00", 16);
    uint8_t memorySharing = 0x33;
    // Negative means unset, so 0 is a real override that declares no sections.
    int countOverride = -1;
    int truncateBlockTo = -1;
    QList<Section> sections;

    RirBuilder &add(uint8_t type, uint8_t deviceType, const QByteArray &data)
    {
        Section s;
        s.type = type;
        s.deviceType = deviceType;
        s.data = data;
        sections.append(s);
        return *this;
    }

    QByteArray build() const
    {
        QByteArray block(256, 0);
        // The version must be exactly 4 bytes: another length would resize the block and shift
        // every later field.
        block.replace(1, 4, version);
        block.replace(5, 16, productId.leftJustified(16, 0, true));
        block[22] = char(memorySharing);
        const uint32_t count = countOverride >= 0 ? uint32_t(countOverride) : uint32_t(sections.size());
        for (int i = 0; i < 4; ++i)
            block[23 + i] = char(count >> (8 * i));
        QByteArray body;
        // Descriptors start at byte 27, so the fifteenth ends at 252 and a sixteenth would not fit
        // in 256. Later sections lose their data too, yet still count in the header.
        for (int i = 0; i < sections.size() && i < 15; ++i) {
            const Section &s = sections[i];
            const uint32_t size = s.declaredSize != 0xFFFFFFFF ? s.declaredSize : uint32_t(s.data.size());
            QByteArray d(15, 0);
            d[0] = char(s.type);
            d[1] = char(s.deviceType);
            d[3] = char(0xAB);
            // Lowest byte first: 0x1234 is stored as 34 12 00 00.
            for (int b = 0; b < 4; ++b)
                d[7 + b] = char(size >> (8 * b));
            d.replace(11, 4, s.reserved);
            if (27 + 15 * i + 15 <= 256)
                block.replace(27 + 15 * i, 15, d);
            body.append(s.data);
        }
        // Section data is left out as well, so 0 gives an empty file.
        if (truncateBlockTo >= 0)
            return block.left(truncateBlockTo);
        return block + body;
    }
};

// A configuration section.
inline QByteArray configurationXml(const QByteArray &cells, const QByteArray &version = "1.2.3.4",
                                   const QByteArray &extra = QByteArray())
{
    return "<?xml version=\"1.0\"?>\n<Config>\n<Version>" + version + "</Version>\n<Side>TX</Side>\n" + extra + cells
           + "</Config>\n";
}

// The data is inserted unescaped, so markup characters in it reach the parser as markup.
inline QByteArray cellXml(int id, const QByteArray &data)
{
    return "<AppCell>\n  <id>" + QByteArray::number(id) + "</id>\n  <data>" + data + "</data>\n</AppCell>\n";
}

/*
 * Collects component entries and file contents in memory and turns them into an archive on
 * request. The setters and adders store values and return the builder for chaining. Output is
 * derived on demand: writeTo() calls build(), which packs the list from files(), which puts the
 * text of packageInfoJson() ahead of the stored files. Those four are const, so one builder can be
 * built, changed and built again. The metadata tree and the file list are separate and meet just
 * by filename.
 */
#include "packagebuilder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

PackageBuilder::PackageBuilder(const QString &password) : m_password(password) {}

PackageBuilder PackageBuilder::standard(const QString &password, const QString &modelKey)
{
    // The four filenames must differ, because addComponent() keeps the first image stored under a
    // name.
    PackageBuilder b(password);
    b.setPackageVersion(QStringLiteral("2.0.0"));
    const QString rev = QStringLiteral("@-Z");
    b.addComponent(modelKey, rev, QStringLiteral("xmega"), QStringLiteral("2.34.1"), QStringLiteral("tavrin_ctrl.bin"),
                   image(64 * 1024, 1));
    b.addComponent(modelKey, rev, QStringLiteral("fpga"), QStringLiteral("3.1.0"), QStringLiteral("tavrin_fpga.rpd"),
                   image(256 * 1024, 2, true));
    b.addComponent(modelKey, rev, QStringLiteral("radiodual"), QStringLiteral("7.7.1"),
                   QStringLiteral("tavrin_radio.rir"), image(128 * 1024, 3));
    b.addComponent(modelKey, rev, QStringLiteral("ble"), QStringLiteral("1.2"), QStringLiteral("tavrin_ble.rpd"),
                   image(16 * 1024, 4));
    return b;
}

QByteArray PackageBuilder::image(int bytes, quint32 seed, bool compressible)
{
    // A negative size gives an empty array, which addComponent() treats as no image.
    QByteArray out(qMax(0, bytes), Qt::Uninitialized);
    // The added constant keeps seed 0 from starting at zero, a state xorshift cannot leave.
    quint32 x = seed * 2654435761u + 0x9E3779B9u;
    for (int i = 0; i < out.size(); ++i) {
        if (compressible) {
            // The 13 letters repeat, shifted by 0 to 2 per 4096-byte block. Seed 2 shifts the
            // first block by 2, the next by 0, then 1. Seeds that differ by a multiple of 3 below
            // the wrap give the same bytes.
            out[i] = char("TAVRIN-IMAGE-"[i % 13] + (i / 4096 + seed) % 3);
        } else {
            // xorshift32: cheap bytes with no structure zlib can use.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out[i] = char(x >> 24);
        }
    }
    return out;
}

PackageBuilder &PackageBuilder::setPassword(const QString &password)
{
    m_password = password;
    return *this;
}

PackageBuilder &PackageBuilder::setPackageType(const QString &type)
{
    m_type = type;
    return *this;
}

PackageBuilder &PackageBuilder::setPackageVersion(const QString &version)
{
    m_version = version;
    return *this;
}

PackageBuilder &PackageBuilder::setPackageDescription(const QString &description)
{
    m_description = description;
    return *this;
}

PackageBuilder &PackageBuilder::setMethods(VTA_ENCRYPTION_METHOD encryption, VTA_COMPRESSION_METHOD compression)
{
    m_encryption = encryption;
    m_compression = compression;
    return *this;
}

PackageBuilder &PackageBuilder::addComponent(const QString &modelKey, const QString &revisionKey,
                                             const QString &componentKey, const QString &version,
                                             const QString &filename, const QByteArray &imageData)
{
    // The nested maps create missing levels, and a repeated model, revision and component replaces
    // the earlier entry.
    m_models[modelKey][revisionKey][componentKey] = Entry{version, filename};
    // Several entries may share one file. The first image stored under the name stays and later
    // bytes for it are ignored, while the metadata entry is still written. addFile() itself makes
    // no such check.
    if (!imageData.isEmpty()) {
        bool known = false;
        for (const fileAndInfo &f : m_files)
            known = known || f.filename == filename;
        if (!known)
            addFile(filename, imageData);
    }
    return *this;
}

PackageBuilder &PackageBuilder::addFile(const QString &filename, const QByteArray &data, int info)
{
    m_files.append(fileAndInfo{info, filename, data});
    return *this;
}

PackageBuilder &PackageBuilder::setPackageInfoJson(const QByteArray &json)
{
    // The flag is separate from the bytes so that a null array counts as a choice too. From here
    // on components and version no longer reach the JSON, but images already added still go into
    // the archive.
    m_rawJsonSet = true;
    m_rawJson = json;
    return *this;
}

QByteArray PackageBuilder::packageInfoJson() const
{
    if (m_rawJsonSet)
        return m_rawJson;
    QJsonObject root;
    root.insert(QStringLiteral("packagetype"), m_type);
    root.insert(QStringLiteral("packageversion"), m_version);
    root.insert(QStringLiteral("packagedescription"), m_description);
    for (auto model = m_models.cbegin(); model != m_models.cend(); ++model) {
        QJsonObject revisions;
        for (auto rev = model->cbegin(); rev != model->cend(); ++rev) {
            QJsonObject components;
            for (auto c = rev->cbegin(); c != rev->cend(); ++c) {
                QJsonObject entry;
                entry.insert(QStringLiteral("version"), c->version);
                entry.insert(QStringLiteral("filename"), c->filename);
                components.insert(c.key(), entry);
            }
            revisions.insert(rev.key(), components);
        }
        // Model keys sit beside the three package fields in the root object, so a model key equal
        // to one of those names would replace it.
        root.insert(model.key(), revisions);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QList<fileAndInfo> PackageBuilder::files() const
{
    QList<fileAndInfo> out;
    const QByteArray json = packageInfoJson();
    // Null and empty differ here: a null override drops the entry, while an empty but non-null one
    // yields a packageinfo.json of zero bytes.
    if (!m_rawJsonSet || !json.isNull())
        out.append(fileAndInfo{0, QStringLiteral("packageinfo.json"), json});
    out.append(m_files);
    return out;
}

QByteArray PackageBuilder::build() const
{
    QByteArray archive;
    VTArchiveFromFiles(m_password, files(), archive, m_encryption, m_compression);
    return archive;
}

bool PackageBuilder::writeTo(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = build();
    // A failed write returns -1 and a short one a smaller count, so both give false.
    return file.write(bytes) == bytes.size();
}

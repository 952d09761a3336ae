#pragma once

#include "catalogue/vtarchive.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Builds complete update packages for tests: a packageinfo.json naming the
// components of chosen models and revisions, the component images, and the
// archive around them with a password of the test's choosing.
//
//   PackageBuilder b("secret");
//   b.addComponent("2511,2512", "A-Z", "xmega", "2.34.1", "ctrl.bin", PackageBuilder::image(4096, 1));
//   QByteArray archive = b.build();
class PackageBuilder
{
public:
    explicit PackageBuilder(const QString &password = QString());

    // A full package for one model line: controller, video processor,
    // combined radio image and BLE, for every revision (key "@-Z").
    static PackageBuilder standard(const QString &password, const QString &modelKey = QStringLiteral("2511,2512"));

    // Deterministic image bytes: compressible ones repeat a short pattern,
    // the others look random (and do not shrink under zlib).
    static QByteArray image(int bytes, quint32 seed, bool compressible = false);

    PackageBuilder &setPassword(const QString &password);
    PackageBuilder &setPackageType(const QString &type);
    PackageBuilder &setPackageVersion(const QString &version);
    PackageBuilder &setPackageDescription(const QString &description);
    PackageBuilder &setMethods(VTA_ENCRYPTION_METHOD encryption, VTA_COMPRESSION_METHOD compression);

    // Names componentKey (e.g. "xmega", "radiodual") for modelKey and
    // revisionKey in packageinfo.json; a non-empty image is added to the
    // archive under filename (once per name).
    PackageBuilder &addComponent(const QString &modelKey, const QString &revisionKey, const QString &componentKey,
                                 const QString &version, const QString &filename,
                                 const QByteArray &imageData = QByteArray());
    // Adds any file to the archive, after packageinfo.json.
    PackageBuilder &addFile(const QString &filename, const QByteArray &data, int info = 0);
    // Replaces the generated packageinfo.json by these bytes; a null array
    // leaves packageinfo.json out of the package.
    PackageBuilder &setPackageInfoJson(const QByteArray &json);

    QByteArray packageInfoJson() const;
    // packageinfo.json first, then the images in the order they were added.
    QList<fileAndInfo> files() const;
    QByteArray build() const;
    bool writeTo(const QString &path) const;

    QString password() const { return m_password; }

private:
    struct Entry {
        QString version;
        QString filename;
    };

    QString m_password;
    QString m_type = QStringLiteral("upgrade");
    QString m_version = QStringLiteral("1.0.0");
    QString m_description = QStringLiteral("Test package");
    VTA_ENCRYPTION_METHOD m_encryption = VTA_ENCRYPTION_AES256;
    VTA_COMPRESSION_METHOD m_compression = VTA_COMPRESSION_ZLIB;
    // model key -> revision key -> component key -> entry
    QMap<QString, QMap<QString, QMap<QString, Entry>>> m_models;
    QList<fileAndInfo> m_files;
    bool m_rawJsonSet = false;
    QByteArray m_rawJson;
};

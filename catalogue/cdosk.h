#pragma once

#include "catalogue/devicemodels.h"
#include "catalogue/downloadmanager.h"
#include "catalogue/vtarchive.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One firmware component: its version and image name in the loaded package
// (for the connected model and revision) and the text shown for the unit.
struct ComponentVersions {
    QString packageVersion;
    QString packageFilename;
    QString deviceVersion;
};

// A model and hardware-revision range that the loaded package serves, with
// one display line per component it holds for them. Revisions are the
// letter minus 0x40: 1 to 26 for A to Z, 0 for '@'. revMin above revMax
// matches nothing.
struct SupportedModelRecord {
    DOSK_MODEL model = 0;
    quint8 revMin = 0;
    quint8 revMax = 0;
    QStringList lines;
};

// The catalogue of what the program knows about firmware: server addresses,
// the latest versions announced, the loaded package, and per component the
// package and unit versions. A plain class; the one instance m_dosk belongs
// to the GUI thread. The static functions use constant tables only and are
// safe on any thread.
class CDosk
{
public:
    // Per-user settings (organisation "Vantrel", application "DoskManager",
    // group "Settings") holding the hosts of the two addresses.
    static const char *const kSettingsOrganisation;
    static const char *const kSettingsApplication;
    static const char *const kSettingsGroup;
    static const char *const kUpdateServerHostKey;
    static const char *const kWebSiteHostKey;
    static const char *const kDefaultUpdateServerHost;
    static const char *const kDefaultWebSiteHost;

    // Placeholder texts of the identity and device-version fields.
    static const char *const kNotConnectedText;
    static const char *const kRetrievingText;
    static const char *const kNotApplicableText;

    CDosk();

    // Builds catalogueUrl and downloadPageUrl from the host settings as they
    // are now. The constructor does so; call again after changing a host.
    void updateServerAddresses();
    // The maker's web site host as the settings hold it now.
    static QString webSiteHost();

    void updateStringsForDoskNotConnected();
    void updateStringsForDoskConnectedRetrieving();
    void updateStringsForFirmwareFileNotLoaded();

    // True iff a supported-model record covers model and revision and the
    // model is one of the edition's.
    bool supportsModelId(int model, quint8 revision) const;
    // The first file of that exact name with data, or null. The pointer is
    // valid until packageFiles changes.
    fileAndInfo *GetFileAndInfoWithFilename(const QString &name);
    const fileAndInfo *GetFileAndInfoWithFilename(const QString &name) const;

    // Sets latestVersion and latestUrl from the catalogue entry of package
    // (empty when missing). Always true.
    bool parseLatestJsonFileData(const QByteArray &json, DM_PACKAGE package);
    // Reads the package's type, version and description from
    // packageinfo.json and rebuilds supportedModels. False, with version and
    // description untouched and no records, unless the type is "upgrade"
    // (case ignored). Expects packageFiles to hold the package's files.
    bool parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(const QByteArray &json);
    // Fills each component's package version and file name for one model and
    // revision; components no entry names keep their values. Always true.
    bool parsePackageInfoJsonFileData(const QByteArray &json, int model, quint8 revision);

    static void GetDoskModelNameFromModelId(int model, QString &name);
    static void GetDoskRegionNameFromRegionId(int regionId, QString &name, RadioAppVer version);
    // Writes each flag whose pointer is given; true for the edition's models.
    static bool HasFx3FpgaFromModelId(int model, bool *hasXmega, bool *hasFx3, bool *hasFpga, bool *hasBle);

    QString catalogueUrl;
    QString downloadPageUrl;
    QString latestUrl;
    QString packageVersion;
    QString packageDescription;
    QString packageType;
    QString latestVersion;
    QString deviceModelName;
    QString deviceSerialNumber;
    ComponentVersions fx3;
    ComponentVersions fpga;
    ComponentVersions xmega;
    ComponentVersions radioApp;
    ComponentVersions radioMac;
    ComponentVersions radioDual;
    ComponentVersions radioStorage;
    ComponentVersions radioAppUpgradeStorage;
    ComponentVersions ble;
    QList<fileAndInfo> packageFiles;
    QList<SupportedModelRecord> supportedModels;

private:
    bool hasPackageFile(const QString &name) const;
};

// The program's one catalogue object. A plain global: its constructor reads
// only the brand strings, which are constant-initialised (app/brand.h), so
// it is safe whatever order the translation units are initialised in.
extern CDosk m_dosk;

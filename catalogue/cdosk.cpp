/*
 * Builds the texts and addresses that CDosk hands out, and answers look-ups over its name tables
 * and package files. Construction composes both addresses from the host settings, then puts the
 * display fields into their not-connected and no-package states. Later connection changes swap the
 * placeholder texts in those same device fields. The package look-ups read packageFiles and
 * supportedModels, so they find nothing until a package load has filled these lists. The name
 * look-ups are static, use constant tables and give a fallback text for an unlisted id.
 */
#include "catalogue/cdosk.h"

#include "app/brand.h"

#include <QSettings>

// These names locate the stored settings. If one is changed, hosts saved under the old name are no
// longer found and the defaults apply.
const char *const CDosk::kSettingsOrganisation = "Vantrel";
const char *const CDosk::kSettingsApplication = "DoskManager";
const char *const CDosk::kSettingsGroup = "Settings";
const char *const CDosk::kUpdateServerHostKey = "UpdateServerHost";
const char *const CDosk::kWebSiteHostKey = "WebSiteHost";
const char *const CDosk::kDefaultUpdateServerHost = "updates.vantrel.com";
const char *const CDosk::kDefaultWebSiteHost = "www.vantrel.com";

const char *const CDosk::kNotConnectedText = "...not connected...";
const char *const CDosk::kRetrievingText = "...retrieving...";
const char *const CDosk::kNotApplicableText = "N/A";

namespace {

struct ModelName {
    DOSK_MODEL id;
    const char *name;
};

const ModelName kModelNames[] = {
    {TAVRIN_HD_TX, "Tavrin HD TX"},
    {TAVRIN_HD_RX, "Tavrin HD RX"},
    {TAVRIN_HD_CC_TX, "Tavrin HD CC TX"},
    {TAVRIN_HD_CC_RX, "Tavrin HD CC RX"},
    {TAVRIN_4K_TX, "Tavrin 4K TX"},
    {TAVRIN_4K_RX, "Tavrin 4K RX"},
    {TAVRIN_MICRO_750_TX, "Tavrin Micro 750 TX"},
    {TAVRIN_MICRO_750_RX, "Tavrin Micro 750 RX"},
    {TAVRIN_MICRO_2500_TX, "Tavrin Micro 2500 TX"},
    {TAVRIN_MICRO_2500_RX, "Tavrin Micro 2500 RX"},
    {TAVRIN_MICRO_5000_TX, "Tavrin Micro 5000 TX"},
    {TAVRIN_MICRO_5000_RX, "Tavrin Micro 5000 RX"},
    {TAVRIN_PRO_TX, "Tavrin Pro TX"},
    {TAVRIN_PRO_RX, "Tavrin Pro RX"},
    {TAVRIN_MK2_750_TX, "Tavrin Mk II 750 TX"},
    {TAVRIN_MK2_750_RX, "Tavrin Mk II 750 RX"},
    {TAVRIN_MK2_2500_TX, "Tavrin Mk II 2500 TX"},
    {TAVRIN_MK2_2500_RX, "Tavrin Mk II 2500 RX"},
    {TAVRIN_MK2_5000_TX, "Tavrin Mk II 5000 TX"},
    {TAVRIN_MK2_5000_RX, "Tavrin Mk II 5000 RX"},
};

struct RegionName {
    int id;
    const char *name;
};

// Radio application 7.7 or later.
const RegionName kUnii5Regions[] = {
    {0, "USA"},
    {1, "Europe"},
    {2, "Japan Indoor"},
    {3, "Australia"},
    {4, "Canada"},
    {5, "China"},
    {6, "Korea"},
    {7, "Taiwan"},
    {10, "FCC (5GHz only)"},
    {13, "EU (5GHz only)"},
    {14, "Europe Outdoor"},
    {16, "Japan Indoor (5GHz only)"},
    {17, "Japan Outdoor (5GHz only)"},
    {18, "Australia (5GHz only)"},
    {20, "Canada Indoor"},
    {28, "Korea Outdoor"},
};

// Earlier radio application.
const RegionName kOlderRegions[] = {
    {5, "China"},
    {10, "USA"},
    {13, "Europe Indoor"},
    {14, "Europe Outdoor"},
    {15, "Europe SRD"},
    {16, "Japan Indoor"},
    {17, "Japan Outdoor"},
    {18, "Australia Indoor"},
    {19, "Australia Outdoor"},
    {20, "Canada Indoor"},
    {21, "Canada Outdoor"},
};

template <size_t N>
const char *regionName(const RegionName (&table)[N], int id)
{
    // The ids have gaps (7 is followed by 10), so they are compared one by one and not used as an
    // index. Taking the array by reference lets the two tables differ in length.
    for (const RegionName &r : table) {
        if (r.id == id)
            return r.name;
    }
    return nullptr;
}

// The device-version fields that follow the connection state.
ComponentVersions CDosk::*const kConnectionComponents[] = {
    &CDosk::fx3, &CDosk::fpga, &CDosk::xmega, &CDosk::radioApp, &CDosk::radioMac, &CDosk::radioDual, &CDosk::ble,
};

// Components whose package version a new package load clears.
ComponentVersions CDosk::*const kPackageComponents[] = {
    &CDosk::fx3,        &CDosk::fpga,          &CDosk::xmega, &CDosk::radioApp, &CDosk::radioMac,
    &CDosk::radioDual, &CDosk::radioStorage, &CDosk::ble,
};

QString hostSetting(const char *key, const char *fallback)
{
    // Opened anew on each call, so a changed host is seen at the next read. Both names are passed
    // explicitly because the global m_dosk is constructed before main could set up
    // application-wide names.
    QSettings settings(QString::fromLatin1(CDosk::kSettingsOrganisation),
                       QString::fromLatin1(CDosk::kSettingsApplication));
    settings.beginGroup(QString::fromLatin1(CDosk::kSettingsGroup));
    const QString host = settings.value(QString::fromLatin1(key)).toString().trimmed();
    // A missing, empty or blank setting falls back to the default, because trimming has already
    // reduced blanks to nothing.
    return host.isEmpty() ? QString::fromLatin1(fallback) : host;
}

} // namespace

CDosk::CDosk()
{
    updateServerAddresses();
    updateStringsForDoskNotConnected();
    updateStringsForFirmwareFileNotLoaded();
}

void CDosk::updateServerAddresses()
{
    catalogueUrl = QStringLiteral("http://") + hostSetting(kUpdateServerHostKey, kDefaultUpdateServerHost)
                   + QStringLiteral("/json/?v=2");
    downloadPageUrl = QStringLiteral("http://") + webSiteHost() + QStringLiteral("/pages/downloads#") + brandDownloadAnchor;
}

QString CDosk::webSiteHost()
{
    return hostSetting(kWebSiteHostKey, kDefaultWebSiteHost);
}

void CDosk::updateStringsForDoskNotConnected()
{
    const QString text = QString::fromLatin1(kNotConnectedText);
    deviceModelName = text;
    deviceSerialNumber = text;
    for (ComponentVersions CDosk::*c : kConnectionComponents)
        (this->*c).deviceVersion = text;
    // radioStorage is not in kConnectionComponents because its device version reads "N/A" in the
    // retrieving state too.
    radioStorage.deviceVersion = QString::fromLatin1(kNotApplicableText);
}

void CDosk::updateStringsForDoskConnectedRetrieving()
{
    const QString text = QString::fromLatin1(kRetrievingText);
    deviceModelName = text;
    deviceSerialNumber = text;
    for (ComponentVersions CDosk::*c : kConnectionComponents)
        (this->*c).deviceVersion = text;
    radioStorage.deviceVersion = QString::fromLatin1(kNotApplicableText);
}

// Empties version texts alone: file names, packageFiles and supportedModels stay as they are.
void CDosk::updateStringsForFirmwareFileNotLoaded()
{
    packageVersion.clear();
    for (ComponentVersions CDosk::*c : kPackageComponents)
        (this->*c).packageVersion.clear();
}

bool CDosk::supportsModelId(int model, quint8 revision) const
{
    if (!IsDeviceTavrin(model))
        return false;
    for (const SupportedModelRecord &r : supportedModels) {
        // Both ends are inclusive. A record with revMin 1 and revMax 3 accepts revision 2 and
        // refuses revision 4.
        if (r.model == model && r.revMin <= revision && revision <= r.revMax)
            return true;
    }
    return false;
}

fileAndInfo *CDosk::GetFileAndInfoWithFilename(const QString &name)
{
    // Iterating the non-const list first detaches it from any shared copy, so the returned pointer
    // refers to this object's own data and may be written through.
    for (fileAndInfo &f : packageFiles) {
        // An entry without data is passed over, so a later entry of the same name that has data is
        // still found. The comparison is case-sensitive.
        if (f.filename == name && !f.data.isEmpty())
            return &f;
    }
    return nullptr;
}

const fileAndInfo *CDosk::GetFileAndInfoWithFilename(const QString &name) const
{
    for (const fileAndInfo &f : packageFiles) {
        if (f.filename == name && !f.data.isEmpty())
            return &f;
    }
    return nullptr;
}

bool CDosk::hasPackageFile(const QString &name) const
{
    // In a const method the const overload is chosen, which leaves a shared list undetached.
    return GetFileAndInfoWithFilename(name) != nullptr;
}

void CDosk::GetDoskModelNameFromModelId(int model, QString &name)
{
    for (const ModelName &m : kModelNames) {
        if (m.id == model) {
            name = QString::fromLatin1(m.name);
            return;
        }
    }
    // The name is overwritten for an unknown id too, so a caller's earlier text does not survive.
    name = QStringLiteral("Unrecognized Device");
}

void CDosk::GetDoskRegionNameFromRegionId(int regionId, QString &name, RadioAppVer version)
{
    // The version must be that of the same unit as the id, since the tables disagree: id 10 is
    // "FCC (5GHz only)" from 7.7 on but "USA" at 7.6, and id 0 is known to the newer table alone.
    const char *found = useUNII5VornaRegions(version) ? regionName(kUnii5Regions, regionId)
                                                      : regionName(kOlderRegions, regionId);
    name = found ? QString::fromLatin1(found) : QStringLiteral("Unrecognized Region");
}

bool CDosk::HasFx3FpgaFromModelId(int model, bool *hasXmega, bool *hasFx3, bool *hasFpga, bool *hasBle)
{
    // Set low first and raised only after the model test below, so a model outside the edition
    // leaves with false. Every pointer is tested before use, so callers may pass null for flags
    // they do not need.
    if (hasBle)
        *hasBle = false;
    if (hasXmega)
        *hasXmega = true;
    if (hasFx3)
        *hasFx3 = false;
    if (!IsDeviceTavrin(model))
        return false;
    if (hasFpga)
        *hasFpga = true;
    if (hasBle)
        *hasBle = true;
    return true;
}

/*
 * Reads the announced-versions catalogue and the package's packageinfo.json into CDosk's fields.
 * Each parser gets its root from rootObject and walks down by member name, a missing level reading
 * as empty. For a package, packageFiles must be filled first, because both package parsers ask
 * hasPackageFile whether an image is there. One parser then lists the models and revisions served,
 * and the other fills the component fields for a single unit. Both use the same helpers to read
 * model and revision keys, so they agree on what a key covers.
 */
#include "catalogue/cdosk.h"

#include "app/brand.h"
#include "catalogue/jsondedup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

constexpr int kRevisionBase = 0x40; // '@': revision 0; 'A' is revision 1
constexpr char kLowestRevisionChar = '@';
constexpr char kHighestRevisionChar = 'Z';

// A document that does not parse, or is not an object, reads as empty.
// A package load reads the same packageinfo.json once for its models and
// again for each model: the root of the last text read is kept for the next.
QJsonObject rootObject(const QByteArray &json)
{
    // Kept per thread, so no lock is needed. Both start empty, which means an empty text is
    // answered with an empty object without being parsed.
    thread_local QByteArray lastText;
    thread_local QJsonObject lastRoot;
    if (json == lastText)
        return lastRoot;
    // A failed parse gives a null document whose object is empty, and that result is cached like
    // any other.
    lastRoot = QJsonDocument::fromJson(withoutShadowedMembers(json)).object();
    // A deep copy: text over someone else's buffer could change under it.
    lastText = QByteArray(json.constData(), json.size());
    return lastRoot;
}

QString stringMember(const QJsonObject &object, const QString &key)
{
    // A member that is missing or not a string gives an empty string, so a version written as a
    // bare number reads as no version.
    return object.value(key).toString();
}

QJsonObject objectMember(const QJsonObject &object, const QString &key)
{
    // A missing or non-object member gives an empty object, which lets calls be nested without
    // checking each level.
    return object.value(key).toObject();
}

// The ids named by a model key: every ","-separated part that converts as
// a base-10 integer (as QString::toInt takes it, so "2511, 2512" names
// both). Empty and other parts are dropped (they never match).
QList<int> modelIdsOfKey(const QString &key)
{
    // "2511,,x,2512" gives 2511 and 2512. A repeated id is kept twice.
    QList<int> ids;
    const QStringList parts = key.split(QLatin1Char(','));
    for (const QString &part : parts) {
        bool ok = false;
        const int id = part.toInt(&ok, 10);
        if (ok)
            ids.append(id);
    }
    return ids;
}

// The revision a key character names, or -1 outside '@'..'Z' (ASCII
// letters are upper-cased first).
int revisionOfChar(QChar c)
{
    // For example 'c' becomes 'C', 0x43, and 0x43 minus 0x40 is revision 3. The highest result is
    // 26, for 'Z'.
    ushort u = c.unicode();
    if (u >= 'a' && u <= 'z')
        u = ushort(u - 'a' + 'A');
    if (u < ushort(kLowestRevisionChar) || u > ushort(kHighestRevisionChar))
        return -1;
    return int(u) - kRevisionBase;
}

// A one-character key names one revision, a three-character key the range
// from its first to its third character. False for any other key.
bool revisionRangeOfKey(const QString &key, int &low, int &high)
{
    // "A-C" gives 1 to 3, and the middle character is not examined. "C-A" is accepted as 3 to 1, a
    // range that covers no revision. On a false result low and high may hold -1 or be unchanged,
    // so they must not be used.
    if (key.size() == 1) {
        low = high = revisionOfChar(key.at(0));
    } else if (key.size() == 3) {
        low = revisionOfChar(key.at(0));
        high = revisionOfChar(key.at(2));
    } else {
        return false;
    }
    return low >= 0 && high >= 0;
}

// Ties a JSON member name to the CDosk field it fills. The label opens a bracket that the line
// builder closes; it is null in kFillComponents, so code using that table must not read it.
struct ComponentKey {
    const char *key;
    ComponentVersions CDosk::*member;
    const char *label;
};

// Display order of the supported-model lines.
const ComponentKey kLineComponents[] = {
    {"xmega", &CDosk::xmega, "( Controller: "},
    {"fpga", &CDosk::fpga, "( Video Processor: "},
    {"fx3", &CDosk::fx3, "( USB Driver: "},
    {"radioapp", &CDosk::radioApp, "( Radio 1: "},
    {"radiomac", &CDosk::radioMac, "( Radio 2: "},
    {"radiodual", &CDosk::radioDual, "( Radio: "},
    {"radiostorage", &CDosk::radioStorage, "( Storage: "},
    {"radioappupgradestorage", &CDosk::radioAppUpgradeStorage, "( Radio 1 Storage: "},
    {"ble", &CDosk::ble, "( BLE: "},
};

// Order in which one unit's components are filled.
const ComponentKey kFillComponents[] = {
    {"xmega", &CDosk::xmega, nullptr},
    {"fpga", &CDosk::fpga, nullptr},
    {"fx3", &CDosk::fx3, nullptr},
    {"radioappupgradestorage", &CDosk::radioAppUpgradeStorage, nullptr},
    {"radioapp", &CDosk::radioApp, nullptr},
    {"radiomac", &CDosk::radioMac, nullptr},
    {"radiodual", &CDosk::radioDual, nullptr},
    {"radiostorage", &CDosk::radioStorage, nullptr},
    {"ble", &CDosk::ble, nullptr},
};
constexpr int kFillComponentCount = int(sizeof kFillComponents / sizeof kFillComponents[0]);

bool isReservedMember(const QString &key)
{
    // These package-level fields sit beside the model keys in the root object, so both model loops
    // have to step over them.
    return key == QLatin1String("packagetype") || key == QLatin1String("packageversion")
           || key == QLatin1String("packagedescription");
}

} // namespace

bool CDosk::parseLatestJsonFileData(const QByteArray &json, DM_PACKAGE package)
{
    const QString brand = brandCatalogueKey;
    const QJsonObject entries = objectMember(rootObject(json), brand);
    QString entryKey;
    // Both firmware packages share one catalogue entry, while the manager entries carry the brand
    // key as a prefix. Any other value leaves entryKey empty.
    switch (int(package)) {
    case DM_PACKAGE_QSGUIDE:
        entryKey = QStringLiteral("qsguide");
        break;
    case DM_PACKAGE_FIRMWARE:
    case DM_PACKAGE_FIRMWARE_4K:
        entryKey = QStringLiteral("firmware");
        break;
    case DM_PACKAGE_MANAGER_WIN:
        entryKey = brand + QStringLiteral("-manager-win");
        break;
    case DM_PACKAGE_MANAGER_OSX:
        entryKey = brand + QStringLiteral("-manager-osx");
        break;
    default:
        break;
    }
    const QJsonObject latest =
        entryKey.isEmpty() ? QJsonObject() : objectMember(objectMember(entries, entryKey), QStringLiteral("latest"));
    // Assigned even when nothing was found, so results of an earlier call do not linger.
    latestVersion = stringMember(latest, QStringLiteral("version"));
    latestUrl = stringMember(latest, QStringLiteral("url"));
    return true;
}

bool CDosk::parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(const QByteArray &json)
{
    // Cleared before the type is checked, so a refused package does not leave the previous one's
    // records behind. packageType is also replaced on refusal.
    supportedModels.clear();
    const QJsonObject root = rootObject(json);
    packageType = stringMember(root, QStringLiteral("packagetype"));
    if (packageType.toLower() != QLatin1String("upgrade"))
        return false;
    packageVersion = stringMember(root, QStringLiteral("packageversion"));
    packageDescription = stringMember(root, QStringLiteral("packagedescription"));

    // QJsonObject returns its keys sorted, so the records follow key order and not the order in
    // the text.
    const QStringList modelKeys = root.keys();
    for (const QString &modelKey : modelKeys) {
        if (isReservedMember(modelKey))
            continue;
        const QJsonValue value = root.value(modelKey);
        if (value.isNull())
            continue;
        const QJsonObject revisions = value.toObject();
        const QStringList revisionKeys = revisions.keys();
        // One record is made per id and revision key: "2511,2512" with "A-C" and "D" gives four.
        for (int model : modelIdsOfKey(modelKey)) {
            if (!IsDeviceTavrin(model))
                continue;
            for (const QString &revisionKey : revisionKeys) {
                int low = 0;
                int high = 0;
                if (!revisionRangeOfKey(revisionKey, low, high))
                    continue;
                SupportedModelRecord record;
                record.model = model;
                // revisionRangeOfKey has limited both values to 0 to 26, so the narrowing loses
                // nothing.
                record.revMin = quint8(low);
                record.revMax = quint8(high);
                const QJsonObject set = objectMember(revisions, revisionKey);
                for (const ComponentKey &c : kLineComponents) {
                    const QJsonObject component = objectMember(set, QLatin1String(c.key));
                    const QString version = stringMember(component, QStringLiteral("version"));
                    // No version means no line, even if an image is named. The record is still
                    // appended, so a set without lines still makes its revisions supported.
                    if (version.isEmpty())
                        continue;
                    const bool present = hasPackageFile(stringMember(component, QStringLiteral("filename")));
                    // A radiodual version of 7.8.13 whose image is missing shows as "( Radio:
                    // 7.8.13 - No File! )".
                    record.lines.append(QLatin1String(c.label) + version
                                        + (present ? QStringLiteral(" )") : QStringLiteral(" - No File! )")));
                }
                supportedModels.append(record);
            }
        }
    }
    return true;
}

bool CDosk::parsePackageInfoJsonFileData(const QByteArray &json, int model, quint8 revision)
{
    const int wanted = int(revision);
    // Shared by all model keys: once a component is settled, a later key naming the same model
    // cannot replace it.
    bool settled[kFillComponentCount] = {};
    const QJsonObject root = rootObject(json);
    const QStringList modelKeys = root.keys();
    for (const QString &modelKey : modelKeys) {
        if (isReservedMember(modelKey))
            continue;
        const QJsonValue value = root.value(modelKey);
        if (value.isNull())
            continue;
        const QJsonObject revisions = value.toObject();
        const QStringList revisionKeys = revisions.keys();
        for (int id : modelIdsOfKey(modelKey)) {
            if (id != model)
                continue;
            QString matched;
            // The first covering key in sorted order wins. For revision 2 with keys "A-C" and "B",
            // the set under "A-C" is used and "B" is not consulted.
            for (const QString &revisionKey : revisionKeys) {
                int low = 0;
                int high = 0;
                if (revisionRangeOfKey(revisionKey, low, high) && low <= wanted && wanted <= high) {
                    matched = revisionKey;
                    break;
                }
            }
            // A matching key has one or three characters, so a null string can only mean that no
            // key covered the revision.
            if (matched.isNull())
                continue;
            const QJsonObject set = objectMember(revisions, matched);
            for (int i = 0; i < kFillComponentCount; ++i) {
                if (settled[i])
                    continue;
                const ComponentKey &c = kFillComponents[i];
                ComponentVersions &target = this->*(c.member);
                const QJsonObject component = objectMember(set, QLatin1String(c.key));
                // The fields are written before the outcome is known. If the entry does not settle
                // the component they are emptied below, and a later matching key may still fill
                // them.
                target.packageVersion = stringMember(component, QStringLiteral("version"));
                target.packageFilename = stringMember(component, QStringLiteral("filename"));
                const bool present = hasPackageFile(target.packageFilename);
                // The controller is only settled by an image that is really
                // there; the others also by a version alone.
                const bool isController = c.member == &CDosk::xmega;
                // With a version but no image, fpga is settled and keeps its version, whereas
                // xmega is emptied and stays open.
                settled[i] = present || (!isController && !target.packageVersion.isEmpty());
                if (!settled[i]) {
                    target.packageVersion.clear();
                    target.packageFilename.clear();
                }
            }
        }
    }
    return true;
}

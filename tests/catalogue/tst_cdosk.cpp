/*
 * Checks CDosk by feeding it hand-written JSON and small in-memory file lists, then comparing its
 * public fields and the text it produces. A test that depends on package contents fills
 * packageFiles before parsing, because the parsers look up file names there to decide whether a
 * component counts as present. One parser lists the models a package supports, a second fills the
 * component versions for one model and revision, and a third reads the catalogue's latest version
 * and URL. Functions ending in _data supply rows to the test of the same name. Tests build their
 * own CDosk objects, but the stored settings are shared, so they are cleared before the first test
 * and again by the test that writes them.
 */
#include "app/brand.h"
#include "catalogue/cdosk.h"
#include "catalogue/jsondedup.h"
#include "support/packagebuilder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {

// The casts are required because brace initialisation rejects a narrowing conversion from int.
// Each part must stay within 0 to 255, since a larger one would wrap in quint8.
RadioAppVer app(int major, int minor, int build)
{
    return RadioAppVer{quint8(major), quint8(minor), quint8(build)};
}

// Builds an archive entry from a name and its bytes alone; the first member is set to 0 and is not
// checked by these tests. Empty data is meaningful, because the lookup treats such an entry as
// absent.
fileAndInfo file(const QString &name, const QByteArray &data)
{
    return fileAndInfo{0, name, data};
}

// Renders a record as model:min-max, so model 2511 with revisions 2 to 4 becomes "2511:2-4". The
// bounds are quint8 but print as numbers, and a failed comparison then shows the whole record.
QString recordText(const SupportedModelRecord &r)
{
    return QStringLiteral("%1:%2-%3").arg(r.model).arg(r.revMin).arg(r.revMax);
}

} // namespace

// QtTest calls the private slots in declaration order, with initTestCase() first. A slot ending in
// _data is not a test itself: it runs before its namesake, which is then called once per row. A
// new test must be declared among these slots, or it will never run.
class TestCDosk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void serverHostsAreSettings();
    void resets();
    void supportsModelId_data();
    void supportsModelId();
    void fileLookup();
    void modelNames();
    void regionNames_data();
    void regionNames();
    void components();

    void latest_data();
    void latest();
    void packageType_data();
    void packageType();
    void supportedModels();
    void revisionKeys_data();
    void revisionKeys();
    void componentLines();
    void fillForUnit();
    void fillControllerNeedsFile();
    void fillFirstSettlingEntryWins();
    void fillRevisionMatching_data();
    void fillRevisionMatching();
    void fillUnknownModelKeepsValues();
    void malformedJson_data();
    void malformedJson();
    void builtPackageDescribesItself();
    void duplicateMembers_data();
    void duplicateMembers();
    void duplicateModelKeysLastWins();
};

void TestCDosk::initTestCase()
{
    // Test mode points the writable QStandardPaths locations at separate test directories, so it
    // is switched on before any CDosk exists.
    QStandardPaths::setTestModeEnabled(true);
    QSettings s(QString::fromLatin1(CDosk::kSettingsOrganisation), QString::fromLatin1(CDosk::kSettingsApplication));
    // A host name left in the settings would change the URLs that construction() compares with the
    // defaults.
    s.clear();
}

void TestCDosk::construction()
{
    CDosk d;
    QVERIFY(d.packageVersion.isEmpty());
    QCOMPARE(d.deviceModelName, QStringLiteral("...not connected..."));
    QCOMPARE(d.deviceSerialNumber, QStringLiteral("...not connected..."));
    QCOMPARE(d.xmega.deviceVersion, QStringLiteral("...not connected..."));
    QCOMPARE(d.ble.deviceVersion, QStringLiteral("...not connected..."));
    // Two components differ from the rest from the start: radioStorage shows a fixed "N/A" and
    // radioAppUpgradeStorage is blank. resets() checks that the status changes respect the same
    // two exceptions.
    QCOMPARE(d.radioStorage.deviceVersion, QStringLiteral("N/A"));
    QVERIFY(d.radioAppUpgradeStorage.deviceVersion.isEmpty());
    QVERIFY(d.packageFiles.isEmpty());
    QVERIFY(d.supportedModels.isEmpty());
    QCOMPARE(d.catalogueUrl, QStringLiteral("http://updates.vantrel.com/json/?v=2"));
    QCOMPARE(d.downloadPageUrl, QStringLiteral("http://www.vantrel.com/pages/downloads#tavrin"));
    // Ties the literal URL above to the brand constant, so changing the anchor in only one of the
    // two places fails here.
    QVERIFY(d.downloadPageUrl.endsWith(QLatin1Char('#') + QString(brandDownloadAnchor)));
}

void TestCDosk::serverHostsAreSettings()
{
    {
        // The block destroys the writing QSettings object, which also flushes pending changes,
        // before a CDosk reads the hosts.
        QSettings s(QString::fromLatin1(CDosk::kSettingsOrganisation),
                    QString::fromLatin1(CDosk::kSettingsApplication));
        s.beginGroup(QStringLiteral("Settings"));
        s.setValue(QStringLiteral("UpdateServerHost"), QStringLiteral("127.0.0.1:8123"));
        s.setValue(QStringLiteral("WebSiteHost"), QStringLiteral("127.0.0.1:8124"));
    }
    CDosk d;
    QCOMPARE(d.catalogueUrl, QStringLiteral("http://127.0.0.1:8123/json/?v=2"));
    QCOMPARE(d.downloadPageUrl, QStringLiteral("http://127.0.0.1:8124/pages/downloads#tavrin"));

    {
        QSettings s(QString::fromLatin1(CDosk::kSettingsOrganisation),
                    QString::fromLatin1(CDosk::kSettingsApplication));
        s.beginGroup(QStringLiteral("Settings"));
        s.setValue(QStringLiteral("UpdateServerHost"), QStringLiteral("127.0.0.1:9000"));
        // Removing the key, rather than storing an empty value, tests the fallback for a setting
        // that does not exist.
        s.remove(QStringLiteral("WebSiteHost"));
    }
    d.updateServerAddresses();
    QCOMPARE(d.catalogueUrl, QStringLiteral("http://127.0.0.1:9000/json/?v=2"));
    QCOMPARE(d.downloadPageUrl, QStringLiteral("http://www.vantrel.com/pages/downloads#tavrin"));

    // Clears the hosts again so that CDosk objects built by later tests start from the defaults.
    QSettings(QString::fromLatin1(CDosk::kSettingsOrganisation), QString::fromLatin1(CDosk::kSettingsApplication))
        .clear();
}

// Runs the three status resets in sequence on one object, so each check also shows what the
// previous reset left behind. Connection changes touch the device side only, and unloading the
// firmware file touches the package side only.
void TestCDosk::resets()
{
    CDosk d;
    // Pointers to members let the loops below visit the same nine components on any CDosk. A
    // component added to the class has to be added here too, or the resets go unchecked for it.
    ComponentVersions CDosk::*all[] = {&CDosk::fx3,       &CDosk::fpga,       &CDosk::xmega,
                                       &CDosk::radioApp, &CDosk::radioMac,  &CDosk::radioDual,
                                       &CDosk::radioStorage, &CDosk::radioAppUpgradeStorage, &CDosk::ble};
    // Each of the three strings gets its own marker, so a reset that writes the wrong field is
    // noticed.
    for (auto c : all)
        d.*c = ComponentVersions{QStringLiteral("pv"), QStringLiteral("file"), QStringLiteral("dv")};
    d.packageVersion = QStringLiteral("1.2.3");

    d.updateStringsForDoskConnectedRetrieving();
    QCOMPARE(d.deviceModelName, QStringLiteral("...retrieving..."));
    QCOMPARE(d.deviceSerialNumber, QStringLiteral("...retrieving..."));
    for (auto c : all) {
        const ComponentVersions &v = d.*c;
        QCOMPARE(v.packageVersion, QStringLiteral("pv"));
        QCOMPARE(v.packageFilename, QStringLiteral("file"));
    }
    QCOMPARE(d.xmega.deviceVersion, QStringLiteral("...retrieving..."));
    QCOMPARE(d.radioDual.deviceVersion, QStringLiteral("...retrieving..."));
    QCOMPARE(d.radioStorage.deviceVersion, QStringLiteral("N/A"));
    // The marker "dv" survives, which shows that this component is skipped by the reset and is not
    // merely given a different placeholder.
    QCOMPARE(d.radioAppUpgradeStorage.deviceVersion, QStringLiteral("dv"));
    QCOMPARE(d.packageVersion, QStringLiteral("1.2.3"));

    // Empties the package version but leaves the file name in place, so a non-empty
    // packageFilename does not prove that a firmware file is loaded.
    d.updateStringsForFirmwareFileNotLoaded();
    QVERIFY(d.packageVersion.isEmpty());
    for (auto c : all) {
        const ComponentVersions &v = d.*c;
        QCOMPARE(v.packageFilename, QStringLiteral("file"));
        // radioAppUpgradeStorage is left out of this reset as well and keeps its package version.
        if (c == &CDosk::radioAppUpgradeStorage)
            QCOMPARE(v.packageVersion, QStringLiteral("pv"));
        else
            QVERIFY(v.packageVersion.isEmpty());
    }
    // The device side still holds the text from the previous reset, because unloading a file says
    // nothing about the connection.
    QCOMPARE(d.deviceModelName, QStringLiteral("...retrieving..."));

    d.updateStringsForDoskNotConnected();
    QCOMPARE(d.deviceModelName, QStringLiteral("...not connected..."));
    QCOMPARE(d.fx3.deviceVersion, QStringLiteral("...not connected..."));
    QCOMPARE(d.radioStorage.deviceVersion, QStringLiteral("N/A"));
    QCOMPARE(d.radioAppUpgradeStorage.deviceVersion, QStringLiteral("dv"));
}

void TestCDosk::supportsModelId_data()
{
    QTest::addColumn<int>("recordModel");
    QTest::addColumn<int>("revMin");
    QTest::addColumn<int>("revMax");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("revision");
    QTest::addColumn<bool>("supported");

    QTest::newRow("inside") << 2511 << 1 << 5 << 2511 << 3 << true;
    QTest::newRow("low bound") << 2511 << 1 << 5 << 2511 << 1 << true;
    QTest::newRow("high bound") << 2511 << 1 << 5 << 2511 << 5 << true;
    QTest::newRow("above") << 2511 << 1 << 5 << 2511 << 6 << false;
    QTest::newRow("other model") << 2511 << 1 << 5 << 2512 << 3 << false;
    // The record matches both model and revision, yet the answer is no: the id must also be one of
    // the known models. modelNames() expects 2513 to be unrecognized too.
    QTest::newRow("not an edition id") << 2513 << 1 << 5 << 2513 << 3 << false;
    // A reversed range is not swapped. Revision 3 would have to be at least 5 and at most 1, so
    // nothing matches.
    QTest::newRow("min above max") << 2511 << 5 << 1 << 2511 << 3 << false;
    // Zero is an ordinary revision here and not a sign of a missing value; the key "@" produces
    // it.
    QTest::newRow("revision 0") << 2511 << 0 << 0 << 2511 << 0 << true;
}

void TestCDosk::supportsModelId()
{
    QFETCH(int, recordModel);
    QFETCH(int, revMin);
    QFETCH(int, revMax);
    QFETCH(int, model);
    QFETCH(int, revision);
    QFETCH(bool, supported);
    CDosk d;
    // The record is added directly instead of being parsed, so these rows test the range check
    // alone, including bounds a package would rarely carry.
    d.supportedModels.append(SupportedModelRecord{recordModel, quint8(revMin), quint8(revMax), {}});
    QCOMPARE(d.supportsModelId(model, quint8(revision)), supported);
}

// The lookup matches names exactly, including case, and passes over entries without data. The
// first "a.bin" is empty, so the search goes on to the second one.
void TestCDosk::fileLookup()
{
    CDosk d;
    d.packageFiles = {file(QStringLiteral("a.bin"), QByteArray()), file(QStringLiteral("a.bin"), "second"),
                      file(QStringLiteral("b.bin"), QByteArray()), file(QStringLiteral("A.BIN"), "upper")};
    QVERIFY(d.GetFileAndInfoWithFilename(QStringLiteral("a.bin")));
    QCOMPARE(d.GetFileAndInfoWithFilename(QStringLiteral("a.bin"))->data, QByteArray("second"));
    // The result points at the element inside packageFiles and is not a copy, so it must not be
    // used after the list is changed or destroyed.
    QCOMPARE(d.GetFileAndInfoWithFilename(QStringLiteral("a.bin")), &d.packageFiles[1]);
    // The entry exists but has no bytes, and that counts as not found. The "No File!" marks in
    // componentLines() rely on the same rule.
    QVERIFY(!d.GetFileAndInfoWithFilename(QStringLiteral("b.bin")));
    QVERIFY(!d.GetFileAndInfoWithFilename(QStringLiteral("c.bin")));
    QVERIFY(!d.GetFileAndInfoWithFilename(QString()));
    QCOMPARE(d.GetFileAndInfoWithFilename(QStringLiteral("A.BIN"))->data, QByteArray("upper"));
}

void TestCDosk::modelNames()
{
    // The names follow the order of kTavrinModelIds, entry by entry, so reordering or extending
    // that array means changing this list in step.
    const QStringList expected = {
        "Tavrin HD TX",         "Tavrin HD RX",         "Tavrin HD CC TX",      "Tavrin HD CC RX",
        "Tavrin 4K TX",         "Tavrin 4K RX",         "Tavrin Micro 750 TX",  "Tavrin Micro 750 RX",
        "Tavrin Micro 2500 TX", "Tavrin Micro 2500 RX", "Tavrin Micro 5000 TX", "Tavrin Micro 5000 RX",
        "Tavrin Pro TX",        "Tavrin Pro RX",        "Tavrin Mk II 750 TX",  "Tavrin Mk II 750 RX",
        "Tavrin Mk II 2500 TX", "Tavrin Mk II 2500 RX", "Tavrin Mk II 5000 TX", "Tavrin Mk II 5000 RX"};
    for (int i = 0; i < 20; ++i) {
        QString name;
        CDosk::GetDoskModelNameFromModelId(kTavrinModelIds[i], name);
        QCOMPARE(name, expected.at(i));
    }
    for (int other : {2513, 0, -2511, 2598}) {
        // The output starts with stale text to prove that an unknown id overwrites it instead of
        // leaving the previous name. The id -2511 shows that the sign is not dropped.
        QString name = QStringLiteral("stale");
        CDosk::GetDoskModelNameFromModelId(other, name);
        QCOMPARE(name, QStringLiteral("Unrecognized Device"));
    }
}

// A region number has no fixed meaning: the radio application version selects one of two name
// tables. The switch happens at 7.7.0 itself, so region 10 is "FCC (5GHz only)" there and "USA"
// under 7.6.0.
void TestCDosk::regionNames_data()
{
    QTest::addColumn<int>("region");
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QString>("name");

    // Versions travel through the table as packed integers, and regionNames() turns them back with
    // fromPacked(), so the rows depend on the two being exact inverses.
    const quint32 unii5 = app(7, 7, 0).packed();
    const quint32 older = app(7, 6, 0).packed();
    QTest::newRow("0 unii5") << 0 << unii5 << "USA";
    QTest::newRow("0 older") << 0 << older << "Unrecognized Region";
    QTest::newRow("10 unii5") << 10 << unii5 << "FCC (5GHz only)";
    QTest::newRow("10 older") << 10 << older << "USA";
    // Region 8 is in neither table, while 0 and 15 are each known to only one of them.
    QTest::newRow("8 unii5") << 8 << unii5 << "Unrecognized Region";
    QTest::newRow("8 older") << 8 << older << "Unrecognized Region";
    QTest::newRow("28 unii5") << 28 << unii5 << "Korea Outdoor";
    QTest::newRow("15 older") << 15 << older << "Europe SRD";
    QTest::newRow("15 unii5") << 15 << unii5 << "Unrecognized Region";
    QTest::newRow("21 older") << 21 << older << "Canada Outdoor";
    QTest::newRow("negative") << -1 << unii5 << "Unrecognized Region";
    // The major number has to be compared first. Testing major and minor separately against 7
    // would reject 8.0.0, because its minor number is 0.
    QTest::newRow("8.0.0 is unii5") << 2 << app(8, 0, 0).packed() << "Japan Indoor";
}

void TestCDosk::regionNames()
{
    QFETCH(int, region);
    QFETCH(quint32, version);
    QFETCH(QString, name);
    QString out;
    CDosk::GetDoskRegionNameFromRegionId(region, out, RadioAppVer::fromPacked(version));
    QCOMPARE(out, name);
}

void TestCDosk::components()
{
    // Each flag starts as the opposite of what model 2572 should give, so an output that is never
    // written makes the test fail.
    bool xmega = false;
    bool fx3 = true;
    bool fpga = false;
    bool ble = false;
    QVERIFY(CDosk::HasFx3FpgaFromModelId(2572, &xmega, &fx3, &fpga, &ble));
    QVERIFY(xmega);
    QVERIFY(!fx3);
    QVERIFY(fpga);
    QVERIFY(ble);

    xmega = false;
    fx3 = true;
    fpga = true;
    ble = true;
    // An unknown id returns false but still writes three of the four outputs, reporting xmega as
    // present and fx3 and ble as absent. A caller that goes on to use fpga has to initialise it
    // beforehand.
    QVERIFY(!CDosk::HasFx3FpgaFromModelId(1234, &xmega, &fx3, &fpga, &ble));
    QVERIFY(xmega);
    QVERIFY(!fx3);
    QVERIFY(fpga); // left as the caller set it
    QVERIFY(!ble);

    // Null outputs are skipped.
    QVERIFY(CDosk::HasFx3FpgaFromModelId(2511, nullptr, nullptr, nullptr, nullptr));
    QVERIFY(!CDosk::HasFx3FpgaFromModelId(1, nullptr, &fx3, nullptr, nullptr));
}

void TestCDosk::latest_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("package");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");

    // The second top-level member carries a firmware version "9", which would show up in the
    // results if the search were not confined to the "tavrin" object.
    const QByteArray catalogue = R"({"tavrin": {
        "qsguide": {"latest": {"version": "1.1", "url": "http://h/qs.pdf"}},
        "firmware": {"latest": {"version": "2.0.0", "url": "http://h/Tavrin.bin"}},
        "tavrin-manager-win": {"latest": {"version": "3.1.0", "url": "http://h/win.exe"}},
        "tavrin-manager-osx": {"latest": {"version": "3.1.1", "url": "http://h/osx.dmg"}}},
        "other": {"firmware": {"latest": {"version": "9", "url": "x"}}}})";
    QTest::newRow("qsguide") << catalogue << 0 << "1.1" << "http://h/qs.pdf";
    QTest::newRow("firmware") << catalogue << 1 << "2.0.0" << "http://h/Tavrin.bin";
    // Package numbers 1 and 2 read the same "firmware" entry, so both expect identical results.
    QTest::newRow("firmware 4k") << catalogue << 2 << "2.0.0" << "http://h/Tavrin.bin";
    QTest::newRow("manager win") << catalogue << 3 << "3.1.0" << "http://h/win.exe";
    QTest::newRow("manager osx") << catalogue << 4 << "3.1.1" << "http://h/osx.dmg";
    // Numbers outside 0 to 4 select no entry and clear both strings rather than falling back to
    // some default package.
    QTest::newRow("unknown package") << catalogue << 5 << "" << "";
    QTest::newRow("negative package") << catalogue << -1 << "" << "";
    QTest::newRow("not json") << QByteArray("<html>") << 1 << "" << "";
    QTest::newRow("array root") << QByteArray("[1,2]") << 1 << "" << "";
    QTest::newRow("no latest") << QByteArray(R"({"tavrin":{"firmware":{"version":"1"}}})") << 1 << "" << "";
    // A value of the wrong type is read as empty and not converted, so the number 2 does not
    // become the text "2".
    QTest::newRow("wrong types") << QByteArray(R"({"tavrin":{"firmware":{"latest":{"version":2,"url":[]}}}})")
                                 << 1 << "" << "";
    // Version and URL are read independently, so a URL can arrive without a version.
    QTest::newRow("url only") << QByteArray(R"({"tavrin":{"firmware":{"latest":{"url":"u"}}}})") << 1 << ""
                              << "u";
}

void TestCDosk::latest()
{
    QFETCH(QByteArray, json);
    QFETCH(int, package);
    QFETCH(QString, version);
    QFETCH(QString, url);
    CDosk d;
    d.latestVersion = QStringLiteral("stale");
    d.latestUrl = QStringLiteral("stale");
    // The return value is true for every row, even for "<html>", so it does not show that anything
    // was found. Only the two strings tell, and they start as "stale" to prove they are cleared
    // when no entry is found.
    QVERIFY(d.parseLatestJsonFileData(json, DM_PACKAGE(package)));
    QCOMPARE(d.latestVersion, version);
    QCOMPARE(d.latestUrl, url);
}

void TestCDosk::packageType_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");

    // A fragment of an object, spliced in after a trailing comma. It keeps the model part valid,
    // so only the package type decides whether a row is accepted.
    const QByteArray models = R"("2511": {"A": {}})";
    QTest::newRow("upgrade") << QByteArray(R"({"packagetype":"upgrade","packageversion":"1.0",)" + models + "}")
                             << true;
    QTest::newRow("UPGRADE") << QByteArray(R"({"packagetype":"UPGRADE","packageversion":"1.0",)" + models + "}")
                             << true;
    // The type must match as a whole word, ignoring case; a prefix is not enough.
    QTest::newRow("upgrade2") << QByteArray(R"({"packagetype":"upgrade2","packageversion":"1.0",)" + models + "}")
                              << false;
    QTest::newRow("missing") << QByteArray(R"({"packageversion":"1.0",)" + models + "}") << false;
    QTest::newRow("not a string") << QByteArray(R"({"packagetype":1,"packageversion":"1.0",)" + models + "}")
                                  << false;
    QTest::newRow("not json") << QByteArray("garbage") << false;
}

void TestCDosk::packageType()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    CDosk d;
    d.packageVersion = QStringLiteral("old");
    d.packageDescription = QStringLiteral("old notes");
    // This old record shows that the list is emptied in both outcomes. After an accepted file the
    // size is 1 and not 2, because the new "A" record replaces it.
    d.supportedModels.append(SupportedModelRecord{2511, 1, 1, {}});
    QCOMPARE(d.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(json), accepted);
    if (accepted) {
        QCOMPARE(d.packageVersion, QStringLiteral("1.0"));
        QVERIFY(d.packageDescription.isEmpty());
        QCOMPARE(d.supportedModels.size(), 1);
    } else {
        // A rejected file leaves the version and description as they were but empties the model
        // list, so after a failure the version can be older than the list.
        QCOMPARE(d.packageVersion, QStringLiteral("old"));
        QCOMPARE(d.packageDescription, QStringLiteral("old notes"));
        QVERIFY(d.supportedModels.isEmpty());
    }
}

void TestCDosk::supportedModels()
{
    CDosk d;
    // The keys cover the tolerated forms: several ids separated by commas, empty parts, and spaces
    // around an id. Ids that are unknown or not purely numeric, such as 9999, x2511 and 2572x,
    // give no record but do not spoil the valid ids beside them. Members whose value is not an
    // object are skipped.
    const QByteArray json = R"({"packagetype":"upgrade","packageversion":"2.1","packagedescription":"Notes",
        "2511,2512": {"A": {}, "B-D": {}},
        "2511,,9999": {"C": {}},
        "x2511": {"A": {}},
        "2571 , 2572x": {"A": {}},
        "2571": null,
        "2572": "not an object",
        "2596": {"E": {}}})";
    QVERIFY(d.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(json));
    QCOMPARE(d.packageType, QStringLiteral("upgrade"));
    QCOMPARE(d.packageVersion, QStringLiteral("2.1"));
    QCOMPARE(d.packageDescription, QStringLiteral("Notes"));
    QStringList got;
    for (const SupportedModelRecord &r : d.supportedModels)
        got << recordText(r);
    // Members in ascending name order; each part in turn; revision keys in order.
    QCOMPARE(got, (QStringList{"2511:3-3", "2511:1-1", "2511:2-4", "2512:1-1", "2512:2-4", "2571:1-1", "2596:5-5"}));
    // Every revision set above is an empty object, so the records exist but have no component
    // lines.
    for (const SupportedModelRecord &r : d.supportedModels)
        QVERIFY(r.lines.isEmpty());
}

// A letter becomes its distance from "@" after upper-casing: "A" is 65 - 64 = 1 and "Z" is 90 - 64
// = 26. Only results from 0 to 26 count, so "[" (27) and "?" (-1) are dropped. Keys have one
// character, or three with the bounds at the ends.
void TestCDosk::revisionKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("record"); // empty: ignored

    QTest::newRow("A") << "A" << "2511:1-1";
    QTest::newRow("a") << "a" << "2511:1-1";
    QTest::newRow("Z") << "Z" << "2511:26-26";
    QTest::newRow("@") << "@" << "2511:0-0";
    QTest::newRow("[") << "[" << "";
    QTest::newRow("?") << "?" << "";
    QTest::newRow("AB") << "AB" << "";
    QTest::newRow("ABCD") << "ABCD" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("B-D") << "B-D" << "2511:2-4";
    // The middle character is not examined, so any separator makes a range.
    QTest::newRow("b~d") << "b~d" << "2511:2-4";
    // A reversed range is recorded as written, 4-1. It then matches no revision, as the "min above
    // max" row of supportsModelId_data() shows.
    QTest::newRow("D-A") << "D-A" << "2511:4-1";
    QTest::newRow("A-[") << "A-[" << "";
    QTest::newRow("non-ASCII") << QStringLiteral("\u00e4") << "";
    // Dotless i upper-cases to a plain "I" in Unicode, which would pass for revision 9 if the key
    // were converted before its range was checked.
    QTest::newRow("dotless i") << QStringLiteral("\u0131") << "";
}

void TestCDosk::revisionKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, record);
    QJsonObject root;
    root.insert(QStringLiteral("packagetype"), QStringLiteral("upgrade"));
    QJsonObject revisions;
    // Building the object in code lets Qt encode the key, so non-ASCII and empty keys reach the
    // parser as valid JSON.
    revisions.insert(key, QJsonObject());
    root.insert(QStringLiteral("2511"), revisions);
    CDosk d;
    QVERIFY(d.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(QJsonDocument(root).toJson()));
    if (record.isEmpty()) {
        QVERIFY(d.supportedModels.isEmpty());
    } else {
        QCOMPARE(d.supportedModels.size(), 1);
        QCOMPARE(recordText(d.supportedModels.at(0)), record);
    }
}

// The lines come out in a fixed component order, neither that of the text nor alphabetical. A
// component with an empty version, here radiomac, gets no line even though its file exists. One
// whose file is absent or has no data, like empty.bin for fx3, keeps its line and gains "No
// File!".
void TestCDosk::componentLines()
{
    CDosk d;
    d.packageFiles = {file(QStringLiteral("ctrl.bin"), "x"), file(QStringLiteral("fpga.rpd"), "x"),
                      file(QStringLiteral("empty.bin"), QByteArray()), file(QStringLiteral("radio.rir"), "x")};
    const QByteArray json = R"({"packagetype":"upgrade","2571":{"A":{
        "ble": {"version": "1.2", "filename": "ble.rpd"},
        "radioappupgradestorage": {"version": "1", "filename": "radio.rir"},
        "radiostorage": {"version": "4", "filename": "nope"},
        "radiodual": {"version": "7.7.2", "filename": "radio.rir"},
        "radiomac": {"version": "", "filename": "radio.rir"},
        "radioapp": {"version": "7.7.1", "filename": "app.hex"},
        "fx3": {"version": "1.0", "filename": "empty.bin"},
        "fpga": {"version": "3.1", "filename": "fpga.rpd"},
        "xmega": {"version": "2.34.1", "filename": "ctrl.bin"}}}})";
    QVERIFY(d.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(json));
    QCOMPARE(d.supportedModels.size(), 1);
    QCOMPARE(d.supportedModels.at(0).lines,
             (QStringList{"( Controller: 2.34.1 )", "( Video Processor: 3.1 )", "( USB Driver: 1.0 - No File! )",
                          "( Radio 1: 7.7.1 - No File! )", "( Radio: 7.7.2 )", "( Storage: 4 - No File! )",
                          "( Radio 1 Storage: 1 )", "( BLE: 1.2 - No File! )"}));
}

void TestCDosk::fillForUnit()
{
    CDosk d;
    d.packageFiles = {file(QStringLiteral("ctrl.bin"), "x"), file(QStringLiteral("radio.rir"), "x")};
    const QByteArray json = R"({"packagetype":"upgrade",
        "2511": {"A-C": {"xmega": {"version": "2.34.1", "filename": "ctrl.bin"},
                          "radiodual": {"version": "7.7.2", "filename": "radio.rir"},
                          "ble": {"version": "1.2", "filename": "ble.rpd"}},
                 "D": {"xmega": {"version": "9.9", "filename": "ctrl.bin"}}}})";
    // Revision 2 stands for "B", which lies inside "A-C" (1 to 3), so the first set is used and
    // "D" is ignored.
    QVERIFY(d.parsePackageInfoJsonFileData(json, 2511, 2));
    QCOMPARE(d.xmega.packageVersion, QStringLiteral("2.34.1"));
    QCOMPARE(d.xmega.packageFilename, QStringLiteral("ctrl.bin"));
    QCOMPARE(d.radioDual.packageVersion, QStringLiteral("7.7.2"));
    // A version alone settles the components other than the controller.
    QCOMPARE(d.ble.packageVersion, QStringLiteral("1.2"));
    QCOMPARE(d.ble.packageFilename, QStringLiteral("ble.rpd"));
    // A component the matched set does not name ends empty.
    QVERIFY(d.fpga.packageVersion.isEmpty());
    QVERIFY(d.fpga.packageFilename.isEmpty());

    // Filling the same object again for revision 4 replaces the earlier result. Set "D" names no
    // radiodual, so the 7.7.2 from the first call is emptied and not carried over.
    QVERIFY(d.parsePackageInfoJsonFileData(json, 2511, 4));
    QCOMPARE(d.xmega.packageVersion, QStringLiteral("9.9"));
    QVERIFY(d.radioDual.packageVersion.isEmpty());
}

void TestCDosk::fillControllerNeedsFile()
{
    CDosk d;
    d.packageFiles = {file(QStringLiteral("present.bin"), "x")};
    // The four components cover the cases for settling. The controller needs its file to be
    // present, while the others settle on a version or on a present file. So fpga keeps 3.1
    // without its file, fx3 keeps a file name without a version, and ble, having neither, stays
    // empty. There is no "packagetype" here, since this parser does not require one.
    const QByteArray json = R"({"2511": {"A": {"xmega": {"version": "2.0", "filename": "missing.bin"},
                                               "fpga": {"version": "3.1", "filename": "missing.rpd"},
                                               "fx3": {"version": "", "filename": "present.bin"},
                                               "ble": {"version": "", "filename": "missing.rpd"}}}})";
    QVERIFY(d.parsePackageInfoJsonFileData(json, 2511, 1));
    QVERIFY(d.xmega.packageVersion.isEmpty());
    QVERIFY(d.xmega.packageFilename.isEmpty());
    QCOMPARE(d.fpga.packageVersion, QStringLiteral("3.1"));
    QCOMPARE(d.fpga.packageFilename, QStringLiteral("missing.rpd"));
    QVERIFY(d.fx3.packageVersion.isEmpty());
    QCOMPARE(d.fx3.packageFilename, QStringLiteral("present.bin"));
    QVERIFY(d.ble.packageFilename.isEmpty());
}

void TestCDosk::fillFirstSettlingEntryWins()
{
    CDosk d;
    d.packageFiles = {file(QStringLiteral("ctrl2.bin"), "x"), file(QStringLiteral("fpga-a.rpd"), "x")};
    // "2511" sorts before "2511,2512": its controller (file missing) stays
    // unsettled and the later member settles it; its FPGA settles first.
    const QByteArray json = R"({
        "2511,2512": {"A": {"xmega": {"version": "2.0", "filename": "ctrl2.bin"},
                            "fpga": {"version": "3.2", "filename": "fpga-b.rpd"}}},
        "2511": {"A": {"xmega": {"version": "1.0", "filename": "ctrl1.bin"},
                       "fpga": {"version": "3.1", "filename": "fpga-a.rpd"}}}})";
    // For 2511 both members apply. The controller skips 1.0 because ctrl1.bin is missing and takes
    // 2.0 from the later member, while fpga keeps 3.1 from the first. One unit can therefore end
    // up with versions from two different members.
    QVERIFY(d.parsePackageInfoJsonFileData(json, 2511, 1));
    QCOMPARE(d.xmega.packageVersion, QStringLiteral("2.0"));
    QCOMPARE(d.xmega.packageFilename, QStringLiteral("ctrl2.bin"));
    QCOMPARE(d.fpga.packageVersion, QStringLiteral("3.1"));

    // The same file for the other model of the key.
    CDosk e;
    // Only the combined key names 2512, so fpga comes from there. It settles on its version alone,
    // as fpga-b.rpd is not in the list.
    e.packageFiles = d.packageFiles;
    QVERIFY(e.parsePackageInfoJsonFileData(json, 2512, 1));
    QCOMPARE(e.fpga.packageVersion, QStringLiteral("3.2"));
}

void TestCDosk::fillRevisionMatching_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("revision");
    QTest::addColumn<bool>("matches");

    QTest::newRow("A rev 1") << "A" << 1 << true;
    QTest::newRow("a rev 1") << "a" << 1 << true;
    QTest::newRow("A rev 2") << "A" << 2 << false;
    QTest::newRow("@ rev 0") << "@" << 0 << true;
    QTest::newRow("B-D rev 3") << "B-D" << 3 << true;
    QTest::newRow("B-D rev 5") << "B-D" << 5 << false;
    QTest::newRow("D-A never") << "D-A" << 2 << false;
    QTest::newRow("@-Z rev 26") << "@-Z" << 26 << true;
    QTest::newRow("@-Z rev 27") << "@-Z" << 27 << false;
    // The highest quint8 value is treated like any other revision and does not act as a wildcard;
    // "@-Z" covers 0 to 26 only.
    QTest::newRow("@-Z rev 255") << "@-Z" << 255 << false;
    QTest::newRow("AB") << "AB" << 1 << false;
}

void TestCDosk::fillRevisionMatching()
{
    QFETCH(QString, key);
    QFETCH(int, revision);
    QFETCH(bool, matches);
    QJsonObject component{{"version", "5.0"}, {"filename", "f.rpd"}};
    QJsonObject set{{"fpga", component}};
    QJsonObject revisions{{key, set}};
    // Model 9999 is not a known id, and supportedModels() shows that it gets no record in the
    // listing. The fill compares ids only and accepts it.
    QJsonObject root{{"9999", revisions}};
    CDosk d;
    // The earlier value separates the two outcomes: a matching set overwrites it, while a key that
    // does not match leaves it alone.
    d.fpga.packageVersion = QStringLiteral("before");
    QVERIFY(d.parsePackageInfoJsonFileData(QJsonDocument(root).toJson(), 9999, quint8(revision)));
    QCOMPARE(d.fpga.packageVersion, matches ? QStringLiteral("5.0") : QStringLiteral("before"));
}

void TestCDosk::fillUnknownModelKeepsValues()
{
    CDosk d;
    d.xmega = ComponentVersions{QStringLiteral("1"), QStringLiteral("x.bin"), QString()};
    d.ble = ComponentVersions{QStringLiteral("2"), QStringLiteral("b.rpd"), QString()};
    const QByteArray json = R"({"2511": {"A": {"xmega": {"version": "3", "filename": "y"}}},
                                "2512": null})";
    // Three ways of finding nothing: a model whose value is null, a model that is not mentioned,
    // and text that is not JSON. All return true and keep the old values, unlike a matching set,
    // which empties the components it does not name.
    QVERIFY(d.parsePackageInfoJsonFileData(json, 2512, 1));
    QVERIFY(d.parsePackageInfoJsonFileData(json, 2571, 1));
    QVERIFY(d.parsePackageInfoJsonFileData("not json", 2511, 1));
    QCOMPARE(d.xmega.packageVersion, QStringLiteral("1"));
    QCOMPARE(d.xmega.packageFilename, QStringLiteral("x.bin"));
    QCOMPARE(d.ble.packageVersion, QStringLiteral("2"));
}

void TestCDosk::malformedJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << QByteArray(R"({"packagetype":"upgrade","2511":{"A":)");
    QTest::newRow("models not objects") << QByteArray(R"({"packagetype":"upgrade","2511":[1],"2512":5})");
    QTest::newRow("sets not objects") << QByteArray(R"({"packagetype":"upgrade","2511":{"A":[],"B":"x"}})");
    // The set matches but its contents have the wrong types: a string for a component, a number
    // for a version and an object for a file name. They are to be read as empty.
    QTest::newRow("components wrong")
        << QByteArray(R"({"packagetype":"upgrade","2511":{"A":{"xmega":"x","fpga":{"version":3,"filename":{}}}}})");
    // The id has 20 digits and exceeds even a 64-bit integer, so it must not be cut down to some
    // valid model number.
    QTest::newRow("huge id") << QByteArray(R"({"packagetype":"upgrade","99999999999999999999":{"A":{}}})");
}

void TestCDosk::malformedJson()
{
    QFETCH(QByteArray, json);
    CDosk d;
    // The result is not compared because the rows differ: truncated text is rejected, while
    // well-formed text with the right package type is accepted.
    d.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(json);
    for (const SupportedModelRecord &r : d.supportedModels)
        QVERIFY(r.lines.isEmpty());
    QVERIFY(d.parsePackageInfoJsonFileData(json, 2511, 1));
    QVERIFY(d.xmega.packageVersion.isEmpty());
    QVERIFY(d.fpga.packageVersion.isEmpty());
}

void TestCDosk::builtPackageDescribesItself()
{
    // The package builder's output, end to end through the archive and both parsers.
    const PackageBuilder builder = PackageBuilder::standard(QStringLiteral("pw"));
    QList<fileAndInfo> files;
    // The password must be the one given to the builder above, otherwise the archive does not open
    // and the rest has nothing to parse.
    QVERIFY(VTArchiveToFiles(QStringLiteral("pw"), builder.build(), files));
    CDosk d;
    d.packageFiles = files;
    // The pointer refers into d.packageFiles, and its data is parsed twice below, so the list must
    // stay unchanged until the second parse is done.
    const fileAndInfo *info = d.GetFileAndInfoWithFilename(QStringLiteral("packageinfo.json"));
    QVERIFY(info);
    QVERIFY(d.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(info->data));
    QCOMPARE(d.packageVersion, QStringLiteral("2.0.0"));
    QVERIFY(d.supportsModelId(2511, 1));
    QVERIFY(d.supportsModelId(2512, 26));
    QVERIFY(!d.supportsModelId(2571, 1));
    QCOMPARE(d.supportedModels.at(0).lines,
             (QStringList{"( Controller: 2.34.1 )", "( Video Processor: 3.1.0 )", "( Radio: 7.7.1 )",
                          "( BLE: 1.2 )"}));
    QVERIFY(d.parsePackageInfoJsonFileData(info->data, 2511, 3));
    QCOMPARE(d.xmega.packageVersion, QStringLiteral("2.34.1"));
    // Follows the chain an update depends on: the parsed description gives the controller's file
    // name, and the lookup by that name gives the image bytes, 65536 of them.
    const fileAndInfo *image = d.GetFileAndInfoWithFilename(d.xmega.packageFilename);
    QVERIFY(image);
    QCOMPARE(image->data.size(), 64 * 1024);
    QCOMPARE(d.radioDual.packageFilename, QStringLiteral("tavrin_radio.rir"));
}

void TestCDosk::duplicateMembers_data()
{
    QTest::addColumn<QByteArray>("json");
    // An empty value means that no exact result is demanded, and duplicateMembers() then checks
    // only the type of the root.
    QTest::addColumn<QByteArray>("expected"); // compact form Qt gives

    QTest::newRow("scalars") << QByteArray(R"({"a":1,"a":2})") << QByteArray(R"({"a":2})");
    QTest::newRow("objects") << QByteArray(R"({"a":{"x":1},"b":0,"a":{"y":2}})")
                             << QByteArray(R"({"a":{"y":2},"b":0})");
    QTest::newRow("arrays") << QByteArray(R"( { "a" : [1] , "a" : [ 2 ] } )") << QByteArray(R"({"a":[2]})");
    QTest::newRow("escaped name") << QByteArray(R"({"a":{},"\u0061":3})") << QByteArray(R"({"a":3})");
    // Duplicates sit at two levels. The second "k" wins, and inside it the second "a" wins, which
    // leaves an empty object.
    QTest::newRow("nested") << QByteArray(R"([{"k":{"a":[1]},"k":{"a":[2],"a":{}}}])")
                            << QByteArray(R"([{"k":{"a":{}}}])");
    // The text differs only through Qt's compact output, which sorts the names and writes -1.5e3
    // as -1500.
    QTest::newRow("no duplicates") << QByteArray(R"({"b":"x\"y","a":[true,null,-1.5e3]})")
                                   << QByteArray(R"({"a":[true,null,-1500],"b":"x\"y"})");
    // Found by fuzz_packageinfo: names with a NUL escape and repeated objects.
    QTest::newRow("fuzz leak")
        << QByteArray::fromBase64("eyJwYWNrYWdldHlwZSI6IlVQR1JBREUiLCIyNTIyIjp7IkMiOnsieG1lZ2EiOiJ4IiwiCgBmcGdhIjp7InZlcn"
                                  "Npb24iOjMsImZpZW5hZWUiOnt9fX19LCI5M2UiOiJVAEdSQURFIiwiMjUyMiI6eyJDIjp7InhtZWdhIjoieCIs"
                                  "IgoAZnBnYSI6eyJ2ZXJzaW9uIjozLCJmaWVuYWVlIjp7fX19fSwiMDkiOlsxXX0=")
        << QByteArray();
    QTest::newRow("not json") << QByteArray(R"({"a":{},"a")") << QByteArray();
    // In an object of 17 or more members a name given three times is not
    // always settled by its last copy: the cleaned text keeps the copy Qt
    // keeps. Reduced from fuzz_jsondedup.
    QTest::newRow("16 members, three copies: the last")
        << QByteArray(R"({"k0":0,"d":{"v":1},"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"d":{"v":8},"k9":9,)"
                      R"("k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"d":{"v":15}})")
        << QByteArray(R"({"d":{"v":15},"k0":0,"k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k2":2,"k3":3,"k4":4,)"
                      R"("k5":5,"k6":6,"k7":7,"k9":9})");
    // Adding the single member k15 to the previous layout changes the surviving copy from the
    // last, 15, to the first, 1. Always keeping the last copy would fail here.
    QTest::newRow("17 members, three copies: the first")
        << QByteArray(R"({"k0":0,"d":{"v":1},"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"d":{"v":8},"k9":9,)"
                      R"("k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"d":{"v":16}})")
        << QByteArray(R"({"d":{"v":1},"k0":0,"k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k2":2,"k3":3,)"
                      R"("k4":4,"k5":5,"k6":6,"k7":7,"k9":9})");
    // The copies stand in places 1, 15 and 17, and the one in place 15 survives. The survivor
    // depends on position, so neither "first" nor "last" works as a general rule.
    QTest::newRow("17 members, three copies: the middle, nested")
        << QByteArray(R"([{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,)"
                      R"("n":14,"a":[15],"o":16,"a":{}}])")
        << QByteArray(R"([{"a":[15],"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,)"
                      R"("n":14,"o":16}])");
    // With only two copies among 17 members the later one is kept, even though it is not the final
    // member.
    QTest::newRow("17 members, two copies: the last")
        << QByteArray(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,)"
                      R"("n":14,"o":15,"a":[16],"p":17})")
        << QByteArray(R"({"a":[16],"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,)"
                      R"("n":14,"o":15,"p":17})");
}

void TestCDosk::duplicateMembers()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);
    // The cleaned text parses to what Qt makes of the original (Qt keeps one
    // member of a name, but leaks the others that hold containers).
    const QByteArray cleaned = withoutShadowedMembers(json);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(cleaned, &error);
    // Without an expected text the cleaned input may still fail to parse, which is accepted. If it
    // does parse, the root must be an object or an array.
    if (expected.isEmpty()) {
        if (error.error == QJsonParseError::NoError)
            QVERIFY(doc.isObject() || doc.isArray());
    } else {
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.toJson(QJsonDocument::Compact), expected);
    }
    CDosk d;
    // Both parsers also get the original text, duplicates included. Their results are not
    // compared, so this part only shows that they get through such input.
    d.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(json);
    d.parsePackageInfoJsonFileData(json, 2522, 3);
}

void TestCDosk::duplicateModelKeysLastWins()
{
    CDosk d;
    d.packageFiles = {file(QStringLiteral("new.bin"), "x"), file(QStringLiteral("old.bin"), "x")};
    const QByteArray json = R"({"packagetype":"upgrade",
        "2511": {"A": {"xmega": {"version": "1.0", "filename": "old.bin"}}},
        "2511": {"B": {"xmega": {"version": "2.0", "filename": "new.bin"}}}})";
    QVERIFY(d.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(json));
    // The second "2511" replaces the first entirely and the two are not merged. Merging would give
    // two records, 1-1 and 2-2, and here only 2-2 remains.
    QCOMPARE(d.supportedModels.size(), 1);
    QCOMPARE(recordText(d.supportedModels.at(0)), QStringLiteral("2511:2-2"));
    // The fill must agree with the listing about which duplicate counts, so revision 2 finds
    // version 2.0 in the surviving member.
    QVERIFY(d.parsePackageInfoJsonFileData(json, 2511, 2));
    QCOMPARE(d.xmega.packageVersion, QStringLiteral("2.0"));
}

// The guiless form creates a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCDosk)
#include "tst_cdosk.moc"

/*
 * Checks the model-id predicates, version ordering and firmware-dependent capability rules of
 * catalogue/devicemodels.h, with no device attached. The work is mainly table-driven: a slot
 * ending in _data fills named columns, and the slot it belongs to fetches them and compares the
 * answers. Versions cross the tables as packed 32-bit numbers and become version types again in
 * the test body, so packing is exercised along the way. Many rows come in pairs on either side of
 * a limit, which makes a limit that moves by one build show up as a failed row.
 */
#include "catalogue/devicemodels.h"

#include <QtTest>

namespace {

// Takes plain ints so that rows can be written with literals. Each part is cut to one byte, so the
// usable range is 0 to 255 and 256 would become 0.
XmegaVer ver(int major, int minor, int build)
{
    return XmegaVer{quint8(major), quint8(minor), quint8(build)};
}

RadioAppVer app(int major, int minor, int build)
{
    return RadioAppVer{quint8(major), quint8(minor), quint8(build)};
}

// Builds a unit record from the fields the capability checks vary. The serial number is derived
// from the model: 2511 gives 251100042, and model 0 still gets the nonzero 42, so a row for "no
// unit" is marked by its model and not by an empty serial.
DoskModelInfo identity(qint32 firmwareType, qint32 controllerType, DOSK_MODEL model = TAVRIN_HD_TX)
{
    DoskModelInfo info;
    info.model = model;
    info.serialNumber = quint32(model) * 100000u + 42u;
    info.firmwareType = firmwareType;
    info.controllerType = controllerType;
    return info;
}

} // namespace

// Qt Test runs these slots in declaration order and finds each _data slot by name. Renaming one
// without its partner leaves the test without columns to fetch.
class TestDeviceModels : public QObject
{
    Q_OBJECT

private slots:
    void editionModels_data();
    void editionModels();
    void otherIds_data();
    void otherIds();
    void otherFamiliesAreClosed();
    void lessThan_data();
    void lessThan();
    void packedTravel();
    void radioVersionTests_data();
    void radioVersionTests();
    void controllerCapabilities_data();
    void controllerCapabilities();
};

void TestDeviceModels::editionModels_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("micro");
    QTest::addColumn<bool>("presets");

    struct Row {
        int tx;
        bool micro;
        bool presets;
    };
    const Row rows[] = {{2511, false, false}, {2516, false, false}, {2521, false, false}, {2531, true, false},
                        {2541, true, false},  {2556, true, false},  {2571, false, true},  {2581, false, false},
                        {2591, false, false}, {2596, false, false}};
    // Each TX id is paired with the RX id one above it, and both share the flags: 2531 and 2532
    // are micro, 2571 and 2572 are the pair with presets. Ten entries give twenty rows, named by
    // id so that a failure names the model.
    for (const Row &r : rows) {
        QTest::addRow("%d", r.tx) << r.tx << int(DOSK_SIDE_TX) << r.micro << r.presets;
        QTest::addRow("%d", r.tx + 1) << r.tx + 1 << int(DOSK_SIDE_RX) << r.micro << r.presets;
    }
}

void TestDeviceModels::editionModels()
{
    QFETCH(int, model);
    QFETCH(int, side);
    QFETCH(bool, micro);
    QFETCH(bool, presets);

    QVERIFY(IsDeviceTavrin(model));
    QCOMPARE(int(getSide(model)), side);
    QCOMPARE(IsTavrinMicroModel(model), micro);
    QCOMPARE(doesDeviceUseMicroFlash(model), micro);
    QCOMPARE(supportsFreqPresets(model), presets);
    // True here and again for the unrelated ids in otherIds, zero and negatives included, so it
    // cannot be used to tell an edition from another id.
    QVERIFY(isVornaModel(model));
    // This predicate looks at the id and is false for these editions. Whether a unit uses the new
    // API depends on its firmware type and version, as controllerCapabilities checks.
    QVERIFY(!isNewApiCommsModel(model));
    QVERIFY(!isDosk3rdGenModel(model));
    QVERIFY(!hasSAM4SProccessor(model));
    // Keeps the id list and IsDeviceTavrin in step: an id the predicate accepts but the list lacks
    // fails here.
    QVERIFY(std::find(std::begin(kTavrinModelIds), std::end(kTavrinModelIds), model) != std::end(kTavrinModelIds));
}

// Ids outside the edition list still get a side. Taken with the edition rows, last digits 0, 1, 6
// and 8 give TX and 2, 3, 7 and 9 give RX for ids that are not negative.
void TestDeviceModels::otherIds_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("side");

    // By the last digit, the remainder keeping the sign of the id.
    QTest::newRow("2513 last digit 3") << 2513 << int(DOSK_SIDE_RX);
    QTest::newRow("2510 last digit 0") << 2510 << int(DOSK_SIDE_TX);
    QTest::newRow("2518 last digit 8") << 2518 << int(DOSK_SIDE_TX);
    QTest::newRow("2598") << 2598 << int(DOSK_SIDE_TX);
    QTest::newRow("2599") << 2599 << int(DOSK_SIDE_RX);
    QTest::newRow("zero") << 0 << int(DOSK_SIDE_TX);
    // In C++ -12 % 10 is -2, which matches no digit, while -20 % 10 is 0 and still gives TX.
    // Taking the absolute value first would turn -12 into RX, and it would overflow for INT_MIN,
    // whose remainder is -8.
    QTest::newRow("-12") << -12 << int(DOSK_SIDE_UNKNOWN);
    QTest::newRow("-20") << -20 << int(DOSK_SIDE_TX);
    QTest::newRow("-1") << -1 << int(DOSK_SIDE_UNKNOWN);
    QTest::newRow("INT_MIN") << INT_MIN << int(DOSK_SIDE_UNKNOWN);
    QTest::newRow("INT_MAX") << INT_MAX << int(DOSK_SIDE_RX);
    // These two end in 1 and 7 as edition ids do, yet are not editions, so having a side does not
    // prove that an id is in the list.
    QTest::newRow("2501") << 2501 << int(DOSK_SIDE_TX);
    QTest::newRow("2527") << 2527 << int(DOSK_SIDE_RX);
}

void TestDeviceModels::otherIds()
{
    QFETCH(int, model);
    QFETCH(int, side);
    QVERIFY(!IsDeviceTavrin(model));
    QCOMPARE(int(getSide(model)), side);
    QVERIFY(!IsTavrinMicroModel(model));
    QVERIFY(!supportsFreqPresets(model));
    QVERIFY(isVornaModel(model));
}

// The other families must answer false for a zero id, a TX and an RX edition, an unrelated id and
// a negative one. The checks that also take a revision are tried at both ends of the byte range
// and between, so that a revision alone does not switch them on.
void TestDeviceModels::otherFamiliesAreClosed()
{
    for (DOSK_MODEL m : {0, 2511, 2572, 1234, -5}) {
        for (quint8 rev : {quint8(0), quint8(1), quint8(26), quint8(255)}) {
            QVERIFY(!isDoskLite1MBModel(m, rev));
            QVERIFY(!isDoskBGAModel(m, rev));
        }
        QVERIFY(!IsDeviceZeltoOrKindo(m));
        QVERIFY(!IsDeviceKindo(m));
        QVERIFY(!IsDeviceJWF(m));
        QVERIFY(!IsDeviceSadri(m));
        QVERIFY(!IsDeviceLumaraTower(m));
        QVERIFY(!IsDeviceOldDosk(m));
        QVERIFY(!isBrenikModel(m));
        QVERIFY(!IsDoskLiteNonFPGAModel(m));
        QVERIFY(!IsDoskLiteFPGAModel(m));
    }
}

void TestDeviceModels::lessThan_data()
{
    QTest::addColumn<quint32>("a");
    QTest::addColumn<quint32>("b");
    QTest::addColumn<bool>("less");

    auto p = [](int major, int minor, int build) { return ver(major, minor, build).packed(); };
    QTest::newRow("equal") << p(2, 34, 1) << p(2, 34, 1) << false;
    // Packed 2.9.200 is numerically larger than 2.10.0: the order is by field.
    QTest::newRow("2.9.200 < 2.10.0") << p(2, 9, 200) << p(2, 10, 0) << true;
    // Packed, these are 0x000A02 and 0xC80902, so comparing them as whole numbers would wrongly
    // answer "less".
    QTest::newRow("2.10.0 > 2.9.200") << p(2, 10, 0) << p(2, 9, 200) << false;
    QTest::newRow("1.255.255 < 2.0.0") << p(1, 255, 255) << p(2, 0, 0) << true;
    QTest::newRow("build decides") << p(2, 33, 4) << p(2, 33, 5) << true;
    // Read as a signed byte, 200 would be -56 and sort below 100.
    QTest::newRow("unsigned bytes") << p(2, 200, 0) << p(2, 100, 0) << false;
    // A two-byte controller reply leaves build 0xFF: 2.33 counts as 2.33.255.
    QTest::newRow("two-byte reply 2.33.255 vs 2.33.5") << p(2, 33, 0xFF) << p(2, 33, 5) << false;
    QTest::newRow("two-byte reply 2.33.255 vs 2.34.0") << p(2, 33, 0xFF) << p(2, 34, 0) << true;
    // Bits 24 to 31 belong to no field, so 0xFF000002 counts as 2.0.0. The next row puts the stray
    // bit on the right-hand side, where a whole-number comparison would answer "less".
    QTest::newRow("high byte ignored") << (p(2, 0, 0) | 0xFF000000u) << p(2, 0, 0) << false;
    QTest::newRow("high byte ignored 2") << p(1, 0, 0) << (p(1, 0, 0) | 0x01000000u) << false;
}

// The packed form and the two typed forms must agree on the same numbers, so that callers may use
// whichever they hold.
void TestDeviceModels::lessThan()
{
    QFETCH(quint32, a);
    QFETCH(quint32, b);
    QFETCH(bool, less);
    QCOMPARE(isLessThanVersion(a, b), less);
    QCOMPARE(isLessThanVersion(XmegaVer::fromPacked(a), XmegaVer::fromPacked(b)), less);
    QCOMPARE(isLessThanVersion(RadioAppVer::fromPacked(a), RadioAppVer::fromPacked(b)), less);
}

// Major sits in the lowest byte, minor in the next and build in bits 16 to 23: 2.26.1 packs to
// 0x011A02, where 0x1A is 26. This is why packed values do not sort in version order.
void TestDeviceModels::packedTravel()
{
    QCOMPARE(ver(7, 8, 13).packed(), 0x0D0807u);
    QCOMPARE(ver(2, 26, 1).packed(), 0x011A02u);
    // The 0xAA lies above the build byte and must not leak into a field.
    const XmegaVer v = XmegaVer::fromPacked(0xAA0D0807u);
    QCOMPARE(int(v.major), 7);
    QCOMPARE(int(v.minor), 8);
    QCOMPARE(int(v.build), 13);
    // BleVer packs into 16 bits, again with major in the low byte.
    QCOMPARE(BleVer::fromPacked(0x0201).packed(), quint16(0x0201));
    QCOMPARE(int(BleVer::fromPacked(0x0201).major), 1);
    QCOMPARE(FpgaVer::fromPacked(0x030201).packed(), 0x030201u);
    QCOMPARE(Fx3Ver::fromPacked(0x030201).build, quint8(3));
}

// The region rule begins at 7.7.0, and a version is invalid when its bytes are all zero or all
// 255; one differing byte, as in 0.0.1 or 255.255.254, makes it valid. The rules are independent:
// 255.255.255 passes the first and fails the second, so a true region answer does not show that a
// radio is there.
void TestDeviceModels::radioVersionTests_data()
{
    QTest::addColumn<quint32>("v");
    QTest::addColumn<bool>("unii5");
    QTest::addColumn<bool>("valid");

    auto p = [](int major, int minor, int build) { return app(major, minor, build).packed(); };
    QTest::newRow("7.6.255") << p(7, 6, 255) << false << true;
    QTest::newRow("7.7.0") << p(7, 7, 0) << true << true;
    QTest::newRow("7.255.0") << p(7, 255, 0) << true << true;
    QTest::newRow("8.0.0") << p(8, 0, 0) << true << true;
    QTest::newRow("6.9.9") << p(6, 9, 9) << false << true;
    QTest::newRow("0.0.0") << p(0, 0, 0) << false << false;
    QTest::newRow("0.0.1") << p(0, 0, 1) << false << true;
    QTest::newRow("255.255.255") << p(255, 255, 255) << true << false;
    QTest::newRow("255.255.254") << p(255, 255, 254) << true << true;
}

void TestDeviceModels::radioVersionTests()
{
    QFETCH(quint32, v);
    QFETCH(bool, unii5);
    QFETCH(bool, valid);
    QCOMPARE(useUNII5VornaRegions(RadioAppVer::fromPacked(v)), unii5);
    QCOMPARE(hasValidRadio(RadioAppVer::fromPacked(v)), valid);
}

// The new API and pass-through mode are not opposites. firmwareType 0 has neither from 2.30.3 to
// 2.33.4, and firmwareType 1 has neither at 2.0.18, so one answer cannot be derived from the
// other.
void TestDeviceModels::controllerCapabilities_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("controllerType");
    QTest::addColumn<quint32>("v");
    QTest::addColumn<bool>("newApi");
    QTest::addColumn<bool>("packets512");
    QTest::addColumn<bool>("radioMode");

    auto p = [](int major, int minor, int build) { return ver(major, minor, build).packed(); };
    // firmwareType 0: new API from 2.33.5, pass-through mode below 2.30.3.
    QTest::newRow("fw0 2.33.4") << 2511 << 0 << 0 << p(2, 33, 4) << false << false << false;
    QTest::newRow("fw0 2.33.5") << 2511 << 0 << 0 << p(2, 33, 5) << true << false << false;
    QTest::newRow("fw0 3.0.0") << 2511 << 0 << 0 << p(3, 0, 0) << true << false << false;
    QTest::newRow("fw0 1.99.99") << 2511 << 0 << 0 << p(1, 99, 99) << false << false << true;
    QTest::newRow("fw0 2.30.2") << 2511 << 0 << 1 << p(2, 30, 2) << false << false << true;
    QTest::newRow("fw0 2.30.3") << 2511 << 0 << 1 << p(2, 30, 3) << false << false << false;
    // 512-byte packets: LPC55 with firmwareType 0 from 2.34.1 only.
    QTest::newRow("lpc fw0 2.34.0") << 2511 << 0 << 3 << p(2, 34, 0) << true << false << false;
    // All the conditions must hold together: one build earlier, controllerType 2, or firmwareType
    // 1 even at 9.0.0 gives false.
    QTest::newRow("lpc fw0 2.34.1") << 2511 << 0 << 3 << p(2, 34, 1) << true << true << false;
    QTest::newRow("bga fw0 2.34.1") << 2511 << 0 << 2 << p(2, 34, 1) << true << false << false;
    QTest::newRow("lpc fw1 9.0.0") << 2511 << 1 << 3 << p(9, 0, 0) << true << false << false;
    // firmwareType 1 and 3: pass-through up to and including 2.0.17.
    QTest::newRow("fw1 2.0.17") << 2511 << 1 << 0 << p(2, 0, 17) << false << false << true;
    QTest::newRow("fw1 2.0.18") << 2511 << 1 << 0 << p(2, 0, 18) << false << false << false;
    QTest::newRow("fw1 2.1.8") << 2511 << 1 << 0 << p(2, 1, 8) << true << false << false;
    QTest::newRow("fw3 2.0.17") << 2511 << 3 << 0 << p(2, 0, 17) << false << false << true;
    QTest::newRow("fw3 2.0.49") << 2511 << 3 << 0 << p(2, 0, 49) << true << false << false;
    // firmwareType 2 (RW48): never the new API; pass-through below 2.27.11.
    QTest::newRow("fw2 2.27.10") << 2511 << 2 << 0 << p(2, 27, 10) << false << false << true;
    QTest::newRow("fw2 2.27.11") << 2511 << 2 << 0 << p(2, 27, 11) << false << false << false;
    QTest::newRow("fw2 99.0.0") << 2511 << 2 << 0 << p(99, 0, 0) << false << false << false;
    // Unknown firmware types (not read yet, or out of range).
    QTest::newRow("fw 0xFF") << 2511 << 0xFF << 0 << p(0, 0, 0) << true << false << true;
    // An unknown type answers true to both questions whether the version is 0.0.0 or 9.9.9, so the
    // two flags can also be set together.
    QTest::newRow("fw 0xFF new") << 2511 << 0xFF << 0 << p(9, 9, 9) << true << false << true;
    QTest::newRow("fw negative") << 2511 << -1 << 0 << p(1, 0, 0) << true << false << true;
    QTest::newRow("fw 4") << 2511 << 4 << 0 << p(1, 0, 0) << true << false << true;
    // No unit identified: never pass-through mode.
    QTest::newRow("model 0") << 0 << 0 << 0 << p(1, 0, 0) << false << false << false;
    // With model 2511 this firmware type gives pass-through mode. Model 0 turns off that answer
    // alone and leaves the new API true.
    QTest::newRow("model 0 fw 0xFF") << 0 << 0xFF << 0xFF << p(1, 0, 0) << true << false << false;
}

void TestDeviceModels::controllerCapabilities()
{
    QFETCH(int, model);
    QFETCH(int, firmwareType);
    QFETCH(int, controllerType);
    QFETCH(quint32, v);
    QFETCH(bool, newApi);
    QFETCH(bool, packets512);
    QFETCH(bool, radioMode);

    const DoskModelInfo info = identity(firmwareType, controllerType, model);
    const XmegaVer version = XmegaVer::fromPacked(v);
    QCOMPARE(doesDeviceUseNewRemoteAPILogic(info, version), newApi);
    QCOMPARE(doesDeviceUseSupport512kbUSBPackects(info, version), packets512);
    QCOMPARE(doesDeviceUseRadioMode(info, version), radioMode);
}

// No application object is created, since these checks need no event loop. The moc include has to
// follow because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestDeviceModels)
#include "tst_devicemodels.moc"

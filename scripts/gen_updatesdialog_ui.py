#!/usr/bin/env python3
"""Writes ui/updatesdialog.ui, the main window's form, from the tables below.

The form is large and every widget sits at a fixed place, so it is kept as
data here and the Designer file is generated from it. Edit the tables, run
this script, and check in both files:

    python3 scripts/gen_updatesdialog_ui.py

Widgets are listed in creation order: that order decides which sibling lies
above which, and uic declares the form's pointers in the same order.
"""

import os
import sys
from xml.sax.saxutils import escape

# Style sheets by key.
ARIAL = 'font-family: "Arial";'
STYLES = {
    'S11': 'font-size: 11px; ' + ARIAL,
    'S12': 'font-size: 12px; ' + ARIAL,
    'S14': 'font-size: 14px; ' + ARIAL,
    'S16': 'font-size: 16px; ' + ARIAL,
    'S22': 'font-size: 22px; ' + ARIAL,
    'I12': 'font-size: 12px; ' + ARIAL + ' font-style: italic;',
    'B12': 'font-size: 12px; ' + ARIAL + ' font-weight: bold;',
    'B13': 'font-size: 13px; ' + ARIAL + ' font-weight: bold;',
    'B14': 'font-size: 14px; ' + ARIAL + ' font-weight: bold;',
    'O11': 'font-size: 11px; ' + ARIAL + ' font-style: italic; color: rgb(250,100,0);',
    'R12': 'font-size: 12px; ' + ARIAL + ' font-style: italic; color: rgb(255, 0, 0);',
    'R18': 'font-size: 18px; ' + ARIAL + ' font-style: Bold; color: rgb(255, 0, 0);',
    'T12': 'font-size: 12px; ' + ARIAL + ' alternate-background-color: rgb(0, 0, 0,5);',
    'C0': 'combobox-popup: 0;',
    'G13': 'QGroupBox { font: bold 13px; }\n'
           'QGroupBox::title { font-size: 13px; ' + ARIAL + ' font-weight: "bold"; }',
    'G14': 'QGroupBox { font: bold 13px; }\n'
           'QGroupBox::title { font-size: 14px; ' + ARIAL + ' font-weight: "bold"; }',
    'UPD': 'QPushButton { background-color: rgba(243,243,243,255); border-style: outset; '
           'border-width: 1px; border-radius: 8px; border-color: rgba(0,0,0,120); '
           'font: 12px "Arial"; color: rgb(14, 118, 255); padding: 3px; }\n'
           'QPushButton:hover { background-color: rgba(222,222,222,255); }\n'
           'QPushButton:pressed { background-color: rgba(210,210,210,255); border-style: inset; }',
}

ALIGN = {
    'left': 'Qt::AlignLeading|Qt::AlignLeft|Qt::AlignVCenter',
    'right': 'Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter',
    'centre': 'Qt::AlignCenter',
    'topleft': 'Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop',
    'topright': 'Qt::AlignRight|Qt::AlignTrailing|Qt::AlignTop',
    'bottomleft': 'Qt::AlignBottom|Qt::AlignLeading|Qt::AlignLeft',
}

QRC = '../resources/tavrin.qrc'
INFO = ':/icons/Images/InfoImages/'

# Rich-text pieces of the instruction pages.
NOTE_COLOUR = '#fa6400'
LINK = ('<span style=" font-weight:600; font-style:italic; text-decoration: underline; '
        'color:#66ffff;">%s</span>')


def html(body):
    return '<html><head/><body>' + body + '</body></html>'


def note(text, colour=NOTE_COLOUR):
    return html('<p><span style=" font-weight:600; color:%s;">NOTE:</span>%s</p>' % (colour, text))


def steps(*items):
    out = []
    for i, item in enumerate(items, 1):
        out.append('<p><span style=" font-weight:600; font-style:italic;">Step %d:</span><br/>'
                   '&nbsp;&nbsp;&nbsp;%s</p>' % (i, item))
    return html(''.join(out))


def said(text):
    """A message that the unit itself displays."""
    return '<span style=" font-style:italic;">&quot;%s&quot;</span>' % text


def bolditalic(text):
    return html('<p><span style=" font-weight:600; font-style:italic;">%s</span></p>' % text)


def link(target, text):
    return html('<p><a href="%s">%s</a></p>' % (target, LINK % text))


REGION_NOTE = (' Before starting the pairing process, please confirm that both the transmitter and the '
               'receiver have the same Region Settings and Frequency Selections. Please contact support '
               'for setting Region.')

EMPTY_DOC = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">\n'
             '<html><head><meta name="qrichtext" content="1" /><style type="text/css">\n'
             'p, li { white-space: pre-wrap; }\n'
             '</style></head><body style=" font-family:\'Arial\'; font-size:11px; font-weight:400; '
             'font-style:normal;">\n'
             '<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; '
             'margin-right:0px; -qt-block-indent:0; text-indent:0px;"><br /></p></body></html>')


class W:
    """One widget: class, object name, geometry, style key and properties."""

    def __init__(self, cls, name, geom=None, style=None, children=(), **props):
        self.cls = cls
        self.name = name
        self.geom = geom
        self.style = style
        self.children = list(children)
        self.props = props


def Label(name, geom, style=None, text=None, align=None, wrap=False, font=None, pixmap=None, **kw):
    p = dict(kw)
    if text is not None:
        p['text'] = text
    if align:
        p['alignment'] = align
    if wrap:
        p['wordWrap'] = True
    if font:
        p['font'] = font
    if pixmap:
        p['pixmap'] = pixmap
        p['scaledContents'] = True
    return W('QLabel', name, geom, style, **p)


def Button(name, geom, style=None, text=None, **kw):
    p = dict(kw)
    if text is not None:
        p['text'] = text
    return W('QPushButton', name, geom, style, **p)


def Group(name, geom, style=None, title=None, children=(), font='bold', **kw):
    p = dict(kw)
    if title is not None:
        p['title'] = title
    if font:
        p['font'] = font
    return W('QGroupBox', name, geom, style, children, **p)


def Page(name, children):
    return W('QWidget', name, None, None, children)


def Combo(name, geom, style, items, **kw):
    return W('QComboBox', name, geom, style, items=items, **kw)


def Table(name, geom, style, rows, columns, **kw):
    p = dict(TABLE_LOOK)
    p.update(kw)
    return W('QTableWidget', name, geom, style, rows=rows, columns=columns, **p)


# The look shared by the firmware table and the connected-devices table.
TABLE_LOOK = {
    'frameShape': ('enum', 'QFrame::StyledPanel'),
    'frameShadow': ('enum', 'QFrame::Plain'),
    'lineWidth': 1,
    'midLineWidth': 0,
    'verticalScrollBarPolicy': ('enum', 'Qt::ScrollBarAsNeeded'),
    'horizontalScrollBarPolicy': ('enum', 'Qt::ScrollBarAlwaysOff'),
    'editTriggers': ('set', 'QAbstractItemView::NoEditTriggers'),
    'tabKeyNavigation': False,
    'showDropIndicator': False,
    'dragDropOverwriteMode': False,
    'alternatingRowColors': True,
    'gridStyle': ('enum', 'Qt::NoPen'),
    'cornerButtonEnabled': True,
    'autoFillBackground': False,
    'attr:horizontalHeaderCascadingSectionResizes': False,
    'attr:horizontalHeaderHighlightSections': False,
    'attr:horizontalHeaderStretchLastSection': True,
    'attr:verticalHeaderVisible': False,
    'attr:verticalHeaderCascadingSectionResizes': False,
    'attr:verticalHeaderHighlightSections': False,
    'attr:verticalHeaderStretchLastSection': False,
}

# ---------------------------------------------------------------------------
# Pairing tab: pages 0 to 12 of pairingStackedWidget.

PAIRING_TITLE = 'Pairing Instructions:'


def pairing_group(name, children, geom=(20, 10, 561, 391)):
    return Group(name, geom, 'G14', PAIRING_TITLE, children)


def warning(name, text):
    return Label(name, (10, 20, 541, 51), 'S12', text, ALIGN['left'], True)


def instructions(name, geom, text):
    return Label(name, geom, 'S12', text, ALIGN['topleft'], True)


def picture(name, geom, file):
    return Label(name, geom, pixmap=INFO + file)


page0 = Page('pairingStackPageRx', [pairing_group('pairingRxGroupBox', [
    warning('pairingWarningLabel', note(REGION_NOTE)),
    instructions('rxPairingInstructionsLabel', (10, 70, 361, 271), steps(
        'Power on the transmitter and connect a monitor to the video output of the receiver.',
        "Click the 'Scan for TX' button in order to disconnect from the previous Transmitter and to "
        'begin scanning for a new one.',
        'Confirm that the receiver displays ' + said('Press button on Dosk Transmitter for 5 seconds')
        + ' or ' + said('Please Activate Registration on Transmitter Unit')
        + '. If it does not, power cycle the receiver and try again.',
        'Press the Pair Mode button on the transmitter with a paper clip until the receiver displays '
        + said('Adding DoskXXXX, press OK to continue') + '.',
        "Click the 'OK' button to initiate the pairing process. This process takes up to a minute. "
        'If pairing fails, power cycle the receiver and the transmitter and try again.')),
    Button('pairingSelectTxBtn', (420, 350, 121, 31), 'S12', 'OK'),
    Button('pairingScanForTxBtn', (20, 350, 121, 31), 'S12', 'Scan for TX'),
    picture('txPairSdiImageLabel', (380, 80, 171, 121), 'sdi_rx_pairing.png'),
    picture('txPairHdmiImageLabel', (380, 210, 171, 121), 'hdmi_rx_pairing.png'),
])])

page1 = Page('pairingStackedPageTx', [pairing_group('pairingTxGroupBox', [
    warning('pairingWarningLabel_2', note(REGION_NOTE)),
    instructions('txPairingInstructionsLabel_2', (10, 80, 541, 221), steps(
        'Power on the receiver and connect a monitor to it.',
        "Click the 'Start Pair Mode' button in order to begin the<br/>&nbsp;&nbsp;&nbsp;pairing process.",
        'Disconnect the USB cable from Dosk Transmitter, connect it to the Receiver, and then continue '
        'to follow the instructions for pairing...')),
    Button('pairingStartRegistrationBtn', (420, 350, 121, 31), 'S12', 'Start Pair Mode'),
])])

page2 = Page('pairingStackedPageUseRx', [pairing_group('pairingTxGroupBox_2', [
    warning('pairingWarningLabel_3', note(REGION_NOTE)),
    instructions('txPairingInstructionsLabel_3', (10, 80, 541, 121), html(
        '<p><span style=" font-weight:600; font-style:italic;">First Step:</span><br/>'
        '&nbsp;&nbsp;&nbsp;The Pairing process is initiated from the Receiver, not the Transmitter. '
        'Please disconnect the USB cable from Dosk Transmitter, connect it to the Receiver, and then '
        'continue to follow the instructions for pairing...</p>')),
])])

page3 = Page('pairingStackedPageNextGen', [pairing_group('pairingTxGroupBox_3', [
    warning('pairingWarningLabel_4', note(
        ' Before starting the pairing process, please confirm that both the transmitter and the '
        'receiver have the same Region Settings and Frequency Selections.')),
    instructions('rxPairingInstructionsLabel_2', (10, 70, 361, 311), steps(
        'Power on both units and connect a monitor to the video output of the receiver.',
        'Use the Menu joystick on the receiver to start the pairing process.',
        'Confirm that the receiver displays ' + said('Please Activate Registration on Transmitter Unit')
        + '. If it does not, power cycle the receiver and try again.',
        'Press the Pair Mode button on the transmitter with a paper clip until the receiver displays '
        + said('Adding DoskXXXX, press OK to continue') + '.',
        "Use the Menu joystick to select 'OK' to pair to the transmitter. This process takes up to a "
        'minute. If pairing fails, power cycle the receiver and the transmitter and try again.')),
    picture('txPairHdmiImageLabel_2', (380, 80, 171, 251), 'sdi_2k_tx_pairing.png'),
])])

page4 = Page('pairingStackedPageOld2KRx', [pairing_group('pairingRxGroupBox_2', [
    warning('pairingWarningLabel_5', note(REGION_NOTE)),
    instructions('rxPairingInstructionsLabel_3', (10, 70, 541, 271), steps(
        'Power on the transmitter.<br/>&nbsp;&nbsp;&nbsp;<span style=" font-style:italic;">If you have not '
        'yet initiated the Pairing process from the Transmitter, please disconnect the USB cable from '
        'Dosk Receiver, connect it to the Transmitter, and then continue to follow the transmitter '
        'instructions for pairing...</span>',
        "Click the 'Scan for TX' button in order to disconnect from the<br/>&nbsp;&nbsp;&nbsp;previous "
        'Transmitter and to begin scanning for a new one. Wait until the receiver displays '
        + said('Adding DoskXXXX, press OK to continue') + '.',
        "Click the 'OK' button to pair to the transmitter.")),
    Button('pairingSelectTx2KBtn', (420, 350, 121, 31), 'S12', 'OK'),
    Button('pairingScanForTx2KBtn', (20, 350, 121, 31), 'S12', 'Scan for TX'),
])])

page5 = Page('pairingStackedPageAwaitingInfo', [
    Group('pairingRxGroupBox_3', (20, 10, 561, 391), 'G14', PAIRING_TITLE, [
        Label('awaitingModelInfoLabel', (10, 20, 541, 101), 'S12',
              bolditalic('...Awaiting retrieval of Dosk model info...'), ALIGN['centre'], True),
    ])])

GEN_LINES = ['* Dosk/Dosk Pro (1st Generation):', '* Dosk Pro 2000 (1st Generation):',
             '* Dosk Pro 300 / 600 / 2000 (2nd Generation):', '* Dosk Pro 500 / 1000 / 3000 (3rd Generation):',
             '* Dosk-4K 750 / 1500 / Max :']

page6 = Page('pairingStackedPagePleaseConnect', [pairing_group('pairingRxGroupBox_4', [
    Label('usbConnectAndPowerTitleLabel', (10, 30, 311, 151), 'S12',
          html('<p align="right">' + '<br/><br/>'.join(
              '<span style=" font-weight:600;">%s</span>' % line for line in GEN_LINES) + '</p>'),
          ALIGN['topright'], True),
    Label('usbConnectAndPowerLabel_gen2', (330, 86, 221, 20), 'S12',
          link('gen2pairinginstructions', 'Click here to view pairing instructions.'), ALIGN['topleft'], True),
    Label('usbConnectAndPowerLabel', (330, 30, 221, 51), 'S12',
          html('<p><span style=" font-style:italic;">Please connect Dosk RX via USB.</span><br/><br/>'
               '<span style=" font-style:italic;">Please connect Dosk TX via USB.</span></p>'),
          ALIGN['topleft'], True),
    Label('usbConnectAndPowerLabel_gen3', (330, 114, 221, 20), 'S12',
          link('gen3pairinginstructions', 'Click here to view pairing instructions.'), ALIGN['topleft'], True),
    Label('usbConnectAndPowerLabel_gen4', (330, 142, 221, 20), 'S12',
          link('gen3pairinginstructions', 'Click here to view pairing instructions.'), ALIGN['topleft'], True),
])])

page7 = Page('pairingStackedPageNoPairing', [pairing_group('pairingRxGroupBox_5', [
    Label('usbConnectAndPowerLabel_3', (10, 20, 541, 101), 'S12',
          bolditalic('...No Pairing is available for the currently selected Dosk Device...'),
          ALIGN['centre'], True),
])])

page8 = Page('pairingStackedGenericPageNewGen', [pairing_group('pairingTxGroupBox_4', [
    warning('pairingWarningLabel_7', note(
        ' Make sure Region is set before pairing. When the new region has been set on the TX, it will '
        'send the configuration to the RX next time they are linked. Please contact support for '
        'setting Region.', 'rgb(250,100,0)')),
    instructions('rxPairingInstructionsLabel_5', (10, 80, 531, 211), html(
        '<p>There are two device pairing method available:<br/><br/>'
        '<span style=" font-weight:600;">Wired Pairing : </span>Devices are paired over USB by connecting '
        'all of them to this computer (Recommended). <br/>To use this method, click here:<br/><br/><br/><br/>'
        '<br/><span style=" font-weight:600;">Wireless Pairing :</span> Devices are paired over a wireless link '
        'using the Stagewell App.</p>')),
    Button('wiredPairingModeButton', (190, 165, 120, 30), 'S12', 'Wired Pairing', autoDefault=True,
           default=False, flat=False),
    Button('unpairAllButton_ThirdGen', (389, 300, 121, 31), 'S12', 'Unpair All', autoDefault=True,
           default=False, flat=False),
    Label('rxPairingInstructionsLabel_unpairAll', (10, 300, 371, 31), 'S12',
          html('<p><span style=" font-weight:600;">Unpair All : </span>To unpair your device from all '
               'paired devices, click here:</p>'), ALIGN['left'], True),
])])

page9 = Page('wiredPairingPage', [
    Table('connectedDevicesTableWidget', (20, 190, 561, 171), 'T12',
          ['XM', 'FP', 'FX', 'AP', 'MA', 'ST'], ['Model', 'Serial', 'Region', 'Pair?', 'Progress']),
    Button('startWiredPairingButton', (409, 370, 151, 32), 'S12', 'Pair Devices'),
    Button('cancelWiredPairingButton', (40, 370, 114, 32), 'S12', '<< Back'),
    Label('scanningConnectedDevicesLabel', (120, 90, 361, 71), 'S16', 'Scanning for Connected Devices....',
          ALIGN['centre']),
    Label('pairingConnectedDevicesLabel', (120, 90, 361, 71), 'S16', 'Pairing Connected Devices....',
          ALIGN['centre']),
    Label('pairingConnectedDevicesLabel_2', (110, 20, 380, 71), 'S22', 'Wired Pairing Mode', ALIGN['centre']),
])

page10 = Page('pairingStackedPageNewGen', [pairing_group('pairingTxGroupBox_5', [
    warning('pairingWarningLabel_8', note(REGION_NOTE.replace('Frequency Selections', 'Frequencies Enabled'))),
    instructions('rxPairingInstructionsLabel_6', (10, 70, 361, 271), steps(
        'Power on both units and connect a monitor to the video output of the receiver.',
        "Use the Menu joystick on the receiver to enter the menu and select 'Pairing' to start the "
        'pairing process.',
        "Confirm that the receiver's front panel or OSD displays " + said('Please Activate Pairing on TX')
        + '.',
        'Press the reset button on the transmitter with a paper clip for one second, or, with the '
        'transmitter connected to Dosk Manager, click the &quot;Pair Mode&quot; button on the bottom, '
        'until the receiver displays ' + said('Pairing: DoskXXXX') + '.',
        "Use the Menu joystick on the receiver to select 'OK'.")),
    picture('txPairHdmiImageLabel_5', (380, 80, 171, 251), 'sdi_hdmi_3rdgen_tx_pairing.png'),
    Button('cancelWirelessPairingButton', (20, 350, 114, 32), 'S12', '<< Back'),
    Button('pairModeButton', (420, 350, 121, 31), 'S12', 'Pair Mode'),
])])

page11 = Page('pairingStackedGenericPageDosk4K', [
    Group('pairingTxGroupBox_6', (20, 10, 561, 371), 'G14', PAIRING_TITLE, [
        instructions('rxPairingInstructionsLabel_7', (10, 20, 531, 311), html(
            '<p>There are two device pairing methods available for Dosk-4K devices:<br/><br/>'
            '<span style=" font-weight:600;">Wired Pairing : </span>Devices are paired over USB by connecting '
            'all of them to this computer (Recommended). <br/>To use this method, click here:<br/><br/><br/>'
            '<br/><br/><br/><br/><span style=" font-weight:600;">Wireless Pairing : </span>Devices are paired '
            'over a wireless link. <br/>To use this method, sellect \'Pairing\' in both the Tx and Rx front '
            'panel displays<br/><br/><br/><br/><br/><br/><br/><span style=" font-weight:600;">Unpair All : </span><br/>To '
            'unpair your device from all paired devices, click here:</p>')),
        Button('wiredPairingModeButton_2', (190, 140, 120, 30), 'S12', 'Wired Pairing', autoDefault=True,
               default=False, flat=False),
        Button('unpairAllButton', (389, 300, 121, 31), 'S12', 'Unpair All', autoDefault=True,
               default=False, flat=False),
    ])])

page12 = Page('page', [
    Group('groupBox', (0, 10, 601, 401), 'G14', PAIRING_TITLE, [
        Label('usbConnectAndPowerLabel_2', (300, 36, 271, 51), 'S12',
              html('<p><span style=" font-style:italic;">Please connect Receiver via USB.</span><br/><br/>'
                   '<span style=" font-style:italic;">Please connect Transmitter via USB.</span></p>'),
              ALIGN['left'], True),
        Label('usbConnectAndPowerTitleLabel_2', (20, 25, 261, 71), 'S12',
              html('<p align="right"><span style=" font-weight:600;">* Receiver:</span><br/><br/>'
                   '<span style=" font-weight:600;">* Transmitter:</span></p>'),
              ALIGN['right'], True),
    ], font=None)])

pairingTab = Page('pairingTab', [
    W('QStackedWidget', 'pairingStackedWidget', (0, 0, 601, 411), None,
      [page0, page1, page2, page3, page4, page5, page6, page7, page8, page9, page10, page11, page12],
      currentIndex=6),
])

# ---------------------------------------------------------------------------
# Settings, Color Processing.

settingsTab = Page('settingsTab', [
    Group('settingsGroupBox', (150, 20, 301, 361), 'G13', 'Selection Options', [
        Button('selectFreqChannelsButton', (40, 80, 221, 32), 'S12', 'Select Frequencies...'),
        Button('selectRegionButton', (40, 40, 221, 32), 'S12', 'Select Region...'),
        Button('selectFanModeButton', (40, 120, 221, 32), 'S12', 'Select Fan Operation Mode...'),
        Button('setAudioPhaseButton', (40, 240, 221, 32), 'S12', 'Select Audio Mode...'),
        Button('setTxNameButton', (40, 120, 221, 32), 'S12', 'Select TX Name...'),
        Button('setHighQualityModeButton', (40, 160, 221, 32), 'S12', 'Select Quality...'),
        Button('setBroadcastModeButton', (40, 200, 221, 32), 'S12', 'Select Broadcast Mode...'),
    ])])


def side_button(name, y, text, h=25):
    return Button(name, (480, y, 91, h), 'S12', text)


colorProcessingTab = Page('colorProcessingTab', [
    Group('loadLutGroupBox', (12, 4, 470, 105), 'G13', 'Live LUT', [
        W('QCheckBox', 'loadLutUploadCheckBox', (10, 70, 241, 21), 'S12', text='Auto load when file is updated'),
        W('QLineEdit', 'loadLutFilenameLineEdit', (90, 30, 271, 22), 'S12', readOnly=True),
        Label('label', (10, 30, 71, 22), 'S12', '3D LUT File', ALIGN['right']),
        Button('loadLutBrowseBtn', (370, 28, 91, 27), 'S12', 'Load'),
        Button('openPlayerBtn', (370, 64, 91, 27), 'S12', 'Open Player'),
    ]),
    Group('editPresetsGroupBox', (12, 110, 581, 291), 'G13', 'Manage LUTs', [
        W('QTableWidget', 'editPresetsTableWidget', (10, 27, 461, 215), None,
          rows=[], columns=['Name', 'Type', 'Size'], columnFont='10pt',
          minimumSize=(400, 205), focusPolicy=('enum', 'Qt::WheelFocus'), styleSheet='',
          horizontalScrollBarPolicy=('enum', 'Qt::ScrollBarAlwaysOff'),
          editTriggers=('set', 'QAbstractItemView::NoEditTriggers'), tabKeyNavigation=False,
          showDropIndicator=False, dragDropOverwriteMode=True,
          selectionMode=('enum', 'QAbstractItemView::SingleSelection'),
          selectionBehavior=('enum', 'QAbstractItemView::SelectRows'),
          **{'attr:horizontalHeaderCascadingSectionResizes': True,
             'attr:horizontalHeaderMinimumSectionSize': 70,
             'attr:horizontalHeaderDefaultSectionSize': 150,
             'attr:horizontalHeaderShowSortIndicator': False,
             'attr:horizontalHeaderStretchLastSection': True,
             'attr:verticalHeaderVisible': False}),
        side_button('editPresetsUpBtn', 27, 'Move Up'),
        side_button('editPresetsDownBtn', 55, 'Move Down'),
        side_button('editPresetsAddBtn', 83, 'Add'),
        side_button('editPresetsModifyBtn', 111, 'Modify'),
        side_button('editPresetsDeleteBtn', 139, 'Delete'),
        side_button('editPresetsLoadBtn', 167, 'Read LUTs'),
        side_button('editPresetsApplyBtn', 195, 'Send to Dosk'),
        side_button('editPresetsSyncBtn', 223, 'Sync'),
        side_button('editPresetsResetBtn', 251, 'Reset\n LUTs', 35),
        Button('loadLutUploadBtn', (10, 250, 131, 31), 'S12', 'Apply to Video'),
    ]),
    Label('colorProcessingLabel', (69, 87, 461, 51), 'S14',
          html('<p><span style=" color:#ffffff;">Color processing is available on 2nd and 3rd generation '
               'Dosk Rx devices.</span></p>'), ALIGN['left'], True),
    Group('controlLutGroupBox', (482, 4, 111, 105), 'G13', 'Controls', [
        Button('loadLutSplitBtn', (10, 20, 91, 25), 'S12', 'Split'),
        Button('loadLutOnBtn', (10, 48, 91, 25), 'S12', 'On'),
        Button('loadLutOffBtn', (10, 76, 91, 25), 'S12', 'Off'),
    ]),
])

# ---------------------------------------------------------------------------
# Upgrade tab.

advancedUpdatePage = Page('advancedUpdatePage', [
    Button('upgradeBtn', (430, 370, 151, 31), 'S12', 'Start Upgrade!', autoDefault=True, default=True),
    W('QTreeWidget', 'fwpackageTreeWidget', (310, 20, 271, 151), 'S11',
      treeColumns=['Loaded Firmware File Contents:'],
      selectionMode=('enum', 'QAbstractItemView::NoSelection'), frameShadow=('enum', 'QFrame::Plain')),
    Label('loadAndUpgradeLabel', (10, 10, 291, 20), 'B13', '- Load Firmware File and Upgrade -',
          ALIGN['centre'], font='bold'),
    Table('tableWidget', (20, 190, 561, 171), 'T12',
          ['XM', 'FP', 'FX', 'AP', 'MA', 'RIR', 'ST', 'BLE'],
          ['Components', 'Current Version', 'New Version', 'Upgrade?', 'Progress']),
    Button('updateFromFileBtn', (200, 40, 101, 31), 'S12', 'Load from PC...', autoDefault=True),
    Button('checkUpdatesBtn', (100, 40, 91, 31), 'S12', 'Load from Web', autoDefault=True),
    Group('fwInfoGroupBox', (20, 90, 271, 81), 'G13', 'Loaded Firmware File Info', [
        Label('fwVerLabel', (10, 30, 251, 20), 'I12', '...not loaded...', ALIGN['centre'], font='italic'),
        Label('deviceCompatibleLabel', (10, 50, 251, 20), 'I12', '( does not support current device )',
              ALIGN['centre'], font='italic'),
    ], alignment='Qt::AlignCenter'),
    Button('simplifyUpgradeOptionsBtn', (20, 370, 151, 31), None, 'Simplify Options...'),
    Label('radioVerDelayLabel', (170, 360, 261, 51), 'O11',
          '( NOTE: Retrieving the Current Versions<br/> for Radio 1 and 2 can take up to a minute )',
          ALIGN['centre'], font='italic'),
    Combo('s2_modelComboBox', (10, 40, 81, 31), 'C0', ['Dosk 4K/6', 'Dosk']),
    Button('recoveryUpgradeBtn', (230, 370, 151, 31), 'S12', 'Recovery Upgrade', autoDefault=True, default=True),
])

wizardUpgradePage1 = Page('wizardUpgradePage1', [
    Label('s1_loadLabel', (30, 10, 551, 20), 'B14', 'Upgrade Step 1 : Load Firmware Upgrade File',
          ALIGN['centre'], font='bold'),
    Button('s1_updateFromFileBtn', (351, 43, 131, 31), 'S12', 'Load from PC...', autoDefault=True),
    Button('s1_checkUpdatesBtn', (211, 43, 131, 31), 'S12', 'Load from Web', autoDefault=True),
    Group('s1_fwInfoGroupBox', (50, 90, 511, 261), 'G13', 'Loaded Firmware Upgrade File Info', [
        Label('s1_fwVerLabel', (10, 28, 491, 20), 'I12', '...not loaded...', ALIGN['centre'], font='italic'),
        W('QTextBrowser', 's1_releaseNotesTextBrowser', (20, 75, 471, 126), 'S11',
          lineWrapMode=('enum', 'QTextEdit::WidgetWidth'), acceptRichText=False, openLinks=False,
          html=EMPTY_DOC),
        Label('s1_deviceCompatibleLabel', (180, 55, 311, 20), 'I12', '( does not support current device )',
              ALIGN['right'], font='italic'),
        Label('s1_releaseNotesLabel', (20, 55, 151, 20), 'B12', '- Release Notes:', ALIGN['bottomleft'],
              font='bold'),
        Button('s1_advancedUpgradeOptionsBtn', (15, 215, 151, 31), None, 'Advanced Options...'),
    ], alignment='Qt::AlignCenter'),
    Button('s1_nextBtn', (450, 370, 131, 31), 'S12', '    Next  >>', autoDefault=True),
    Label('s1_nextBtnLabel', (30, 370, 411, 31), 'I12',
          '( Click Next button for Upgrade Step 2 - Firmware Upgrade Options )', ALIGN['right'], font='italic'),
    Combo('s1_modelComboBox', (120, 43, 80, 31), 'C0', ['Dosk 4K/6', 'Dosk'], iconSize=(16, 31)),
])

wizardUpgradePage2 = Page('wizardUpgradePage2', [
    Button('s2_backBtn', (20, 370, 131, 31), 'S12', '<<  Back    ', autoDefault=True),
    Label('s2_upgradeLabel', (30, 10, 551, 20), 'B14', 'Upgrade Step 2 : Firmware Upgrade Options',
          ALIGN['centre'], font='bold'),
    Label('s2_backBtnLabel', (160, 370, 401, 31), 'I12',
          '( Click Back button to load a different Firmware Upgrade File )', font='italic'),
    Group('s2_doskDeviceFwInfoGroupBox', (50, 50, 511, 301), 'G13', 'Dosk Firmware Info', [
        Label('s2_doskDeviceFwInfoLabel', (10, 20, 491, 231), 'S12',
              'Dosk Device is not connected...<br>Please connect Dosk!', ALIGN['centre'], True,
              textFormat=('enum', 'Qt::RichText')),
        Button('s2_upgradeBtn', (345, 255, 151, 31), 'S12', 'Start Upgrade!', autoDefault=True, default=True),
        Button('s2_advancedUpgradeOptionsBtn', (15, 255, 151, 31), None, 'Advanced Options...'),
        Button('recoveryUpgradeBtn_2', (180, 255, 151, 31), 'S12', 'Recovery Upgrade', autoDefault=True,
               default=True),
    ], alignment='Qt::AlignCenter'),
])

upgradeTab = Page('upgradeTab', [
    W('QStackedWidget', 'upgradeStackedWidget', (0, 0, 601, 411), None,
      [advancedUpdatePage, wizardUpgradePage1, wizardUpgradePage2], currentIndex=1),
])

# ---------------------------------------------------------------------------
# Screen Controls, Frequency Presets, Status, About, Logs.


def key(name, x, y, text):
    return Button(name, (x, y, 71, 71), None, text)


def keys_group(name, geom, children):
    return Group(name, geom, 'G13', None, children, alignment='Qt::AlignCenter')


screenKeysTab = Page('screenKeysTab', [
    keys_group('navCtrlsGroupBox', (140, 150, 251, 251), [
        key('irCmdDownBtn', 90, 170, 'Down'),
        key('irCmdSelectBtn', 90, 90, 'OK'),
        key('irCmdLeftBtn', 10, 90, 'Left'),
        key('irCmdRightBtn', 170, 90, 'Right'),
        key('irCmdUpBtn', 90, 10, 'Up'),
    ]),
    keys_group('inputCtrlsGroupBox', (410, 50, 171, 351), [
        key('irCmdInput8Btn', 90, 260, 'Input\n8'),
        key('irCmdInput5Btn', 90, 20, 'Input\n5'),
        key('irCmdInput3Btn', 10, 180, 'Input\n3'),
        key('irCmdInput6Btn', 90, 100, 'Input\n6'),
        key('irCmdInput2Btn', 10, 100, 'Input\n2'),
        key('irCmdInput7Btn', 90, 180, 'Input\n7'),
        key('irCmdInput1Btn', 10, 20, 'Input\n1'),
        key('irCmdInput4Btn', 10, 260, 'Input\n4'),
    ]),
    keys_group('menuCtrlsGroupBox', (30, 50, 91, 351), [
        key('irCmdOpenBtn', 10, 20, 'Source'),
        key('irCmdEscBtn', 10, 100, 'Exit'),
        key('irCmdAddBtn', 10, 180, 'Add'),
        key('irCmdDeleteBtn', 10, 260, 'Delete'),
    ]),
    keys_group('topCtrlsGroupBox', (140, 50, 251, 91), [
        key('irCmdStatusBtn', 130, 10, 'Status'),
        key('irCmdSetupBtn', 50, 10, 'Menu'),
    ]),
    Label('warningLabel', (30, 0, 551, 51), 'S12',
          html('<p align="center"><span style=" font-style:italic;">Plug video output of Dosk into a monitor '
               'and use these buttons for navigating the menu options<br/>as displayed on the monitor.'
               '</span></p>'), ALIGN['centre'], True),
])

freqPresetsTab = Page('tab', [
    Button('SendFreqPresetBtn', (380, 190, 111, 61), None, 'Write Presets'),
    Button('AddFreqPresetBtn', (380, 30, 111, 61), None, 'Add Preset'),
    Button('RemoveFreqPresetBtn', (380, 260, 111, 61), None, 'Remove Preset'),
    Button('ReadFreqPresetBtn', (380, 120, 111, 61), None, 'Read Presets'),
    Button('FormatFreqPresetBtn', (380, 330, 111, 61), None, 'Format Presets'),
    W('QLineEdit', 'addFreqPreset_Freq_Line', (150, 70, 171, 20), None, readOnly=True),
    W('QTableWidget', 'freqPresetTableWidget', (130, 140, 241, 241), None, rows=[],
      columns=['Name', 'Freq (MHz)']),
    W('QLineEdit', 'addFreqPreset_Name_Line', (150, 40, 171, 20), None, readOnly=True),
    Label('AddFreqPreset_NameLabel', (330, 40, 41, 16), None, 'Name'),
    Label('AddFreqPreset_Title', (160, 20, 151, 16), None, 'Add Frequency Preset Info'),
    Label('AddFreqPreset_FreqLabel', (330, 70, 41, 16), None, 'MHz'),
    Label('LoadedFreqPreset_Title', (150, 120, 201, 16), None, 'Current Loaded Frequency Presets'),
])

statusDebugTab = Page('statusDebugTab', [
    Group('debugOutputGroupBox', (20, 10, 561, 351), 'G14', 'Status', [
        W('QTextBrowser', 'debugOutputTextBrowser', (10, 30, 541, 311), 'S11',
          lineWrapMode=('enum', 'QTextEdit::NoWrap'), acceptRichText=False, openLinks=False, html=EMPTY_DOC),
    ]),
    Button('sendMessageBtn', (230, 370, 141, 31), None, 'Send Message...'),
])

aboutTab = Page('aboutTab', [
    Group('aboutGroupBox', (20, 20, 561, 141), 'G14', 'Dosk Manager Info', [
        Label('aboutCopyrightLabel', (140, 30, 411, 20), 'I12',
              'Copyright \u00a9 Vantrel. All rights reserved.', font='italic'),
        Label('aboutCopyrightTitleLabel', (10, 30, 111, 20), 'S12', 'Copyright:', ALIGN['right']),
        Label('aboutVersionTitleLabel', (10, 50, 111, 20), 'S12', 'Version:', ALIGN['right']),
        Label('aboutVersionLabel', (140, 40, 411, 41), 'I12', '< Set this in the code >', font='italic'),
        Button('aboutDiagnosticsBtn', (460, 10, 91, 21), 'S12', 'Diagnostics', autoDefault=True,
               default=False, flat=False),
        Label('aboutVersionTitleLabel_Branch', (10, 70, 111, 20), 'S12', 'Branch:', ALIGN['right']),
        Label('aboutVersionLabel_Branch', (140, 60, 411, 41), 'I12', '< Set this in the code >', font='italic'),
        Label('aboutVersionTitleLabel_Branch_2', (10, 90, 111, 20), 'S12', 'Build:', ALIGN['right']),
        Label('aboutVersionTitleLabel_Branch_3', (10, 110, 111, 20), 'S12', 'Commit:', ALIGN['right']),
        Label('aboutVersionLabel_BuildNumber', (140, 80, 411, 41), 'I12', '< Set this in the code >',
              font='italic'),
        Label('aboutVersionLabel_CommitHash', (140, 100, 411, 41), 'I12', '< Set this in the code >',
              font='italic'),
    ]),
    Group('licenseGroupBox', (20, 170, 561, 231), 'G14', 'License Agreement', [
        W('QTextBrowser', 'licenseTextBrowser', (10, 20, 541, 201), 'S11'),
    ]),
])

logsTab = Page('logsTab', [
    Group('logGroupBox', (0, 130, 601, 271), 'G14', 'Radio Trace Log', [
        # Trace lines come from the unit: a link in them must not make the
        # browser load whatever file it names.
        W('QTextBrowser', 'logTextBrowser', (10, 30, 581, 231), 'S11', openLinks=False),
        W('QCheckBox', 'traceLogPrintCheckBox', (470, 9, 121, 21), None, text='Print in Trace Log', checked=False),
    ]),
    Group('logSetupGroupBox', (0, 0, 601, 131), None, 'Radio Log Setup', [
        W('QLineEdit', 'appTraceFilenameLineEdit', (94, 20, 200, 20), None, readOnly=True),
        Label('label_2', (12, 20, 81, 16), None, 'App Trace File'),
        Button('appTraceFileBrowseBtn', (300, 19, 91, 23), None, 'Select'),
        Label('label_3', (430, 10, 91, 20), None, 'App Trace Level'),
        Combo('traceLevelComboBox', (432, 30, 81, 21), 'S12', ['Info', 'Warning', 'Error', 'Critical', 'Native'],
              maxVisibleItems=15, currentIndex=0),
        Button('traceLogFileBrowseBtn', (300, 80, 91, 23), None, 'Save Log'),
        Label('label_4', (46, 78, 51, 16), None, 'Log File'),
        W('QLineEdit', 'traceLogFilenameLineEdit', (94, 78, 200, 20), None, readOnly=True),
        Button('traceLogStartBtn', (430, 80, 91, 23), None, 'Start Tracing'),
        Label('label_5', (12, 49, 81, 16), None, 'Mac Trace File'),
        W('QLineEdit', 'macTraceFilenameLineEdit', (94, 49, 200, 20), None, readOnly=True),
        Button('macTraceFileBrowseBtn', (300, 48, 91, 23), None, 'Select'),
        W('QCheckBox', 'appTraceLogEnableCheckBox', (100, 104, 121, 21), None, text='Capture App Logs',
          checked=True),
        W('QCheckBox', 'macTraceLogEnableCheckBox', (230, 104, 121, 21), None, text='Capture Mac Logs',
          checked=True),
    ], font=None),
])

ORIG_MODELS = [
    'Dosk SDI TX', 'Dosk SDI RX', 'Dosk HDMI TX', 'Dosk HDMI RX', 'Dosk PRO HDMI TX', 'Dosk PRO HDMI RX',
    'Dosk PRO SDI TX - (Rev E & under)', 'Dosk PRO SDI TX - (Rev F & above)',
    'Dosk PRO SDI RX - (Rev B & under)', 'Dosk PRO SDI RX - (Rev C & above)',
    'Dosk 2000 SDI TX - (S/N: 768xxxxx | Rev A & under)', 'Dosk 2000 SDI TX - (S/N: 768xxxxx | Rev B & above)',
    'Dosk 2000 SDI TX - (S/N: 981xxxxx | Any Rev)', 'Dosk 2000 SDI RX', 'Other',
]

TAB_CAPTIONS = ['Pairing', 'Settings', 'Color Processing', 'Upgrade', 'Screen Controls', 'Frequency Presets',
                'Status', 'About', 'Logs']
TAB_PAGES = [pairingTab, settingsTab, colorProcessingTab, upgradeTab, screenKeysTab, freqPresetsTab,
             statusDebugTab, aboutTab, logsTab]
for page, caption in zip(TAB_PAGES, TAB_CAPTIONS):
    page.props['tabTitle'] = caption

WINDOW = [
    W('QTabWidget', 'doskOptionsTabs', (20, 110, 611, 441), None, TAB_PAGES, currentIndex=0,
      documentMode=False, tabsClosable=False, movable=False),
    Group('doskInfoGroupBox', (20, 10, 351, 91), 'G13', 'Dosk Device Info', [
        Label('deviceTypeLabel', (170, 23, 201, 20), 'I12', '...not connected...', font='italic'),
        Label('deviceTypeTitleLabel', (10, 23, 151, 20), 'S12', 'Model:', ALIGN['right']),
        Label('serialNumTitleLabel', (10, 43, 151, 20), 'S12', 'Serial Number:', ALIGN['right']),
        Label('serialNumLabel', (170, 43, 201, 20), 'I12', '...not connected...', font='italic'),
        Label('connectionStatusLabel', (170, 63, 201, 20), 'I12', '...not connected...', font='italic'),
        Label('connectionStatusTitleLabel', (10, 63, 151, 20), 'S12', 'USB Connection Status:', ALIGN['right']),
        Combo('origDoskComboBox', (20, 28, 311, 31), 'S12', ORIG_MODELS, maxVisibleItems=15, currentIndex=14),
    ]),
    Label('doskLogoLabel', (380, 20, 261, 91), None, pixmap=':/icons/Images/tavrin_logo.png'),
    Label('warningStatusLabel', (10, 540, 481, 61), 'R12', 'WARNING: ...', wrap=True, font='italic'),
    Button('doskManageUpdateBtn', (501, 7, 131, 25), 'UPD', 'Update Available'),
    Label('internalUseStatusLabel', (204, 550, 241, 51), 'R18', 'FOR INTERNAL USE ONLY', ALIGN['centre'], True),
    Label('sadriLogoLabel', (130, 540, 371, 81), None, pixmap=':/icons/Images/sadri_logo.png'),
    Label('controllerTypeStatusTitleLabel', (330, 30, 151, 20), 'S12', 'Controller Type:', ALIGN['right']),
    Label('firmwareTypeStatusTitleLabel', (330, 60, 151, 20), 'S12', 'Firmware Type:', ALIGN['right']),
    Label('controllerTypeStatusTitleLabelValue', (490, 30, 111, 20), 'S12', '...', ALIGN['left']),
    Label('firmwareTypeStatusTitleLabelValue', (490, 60, 111, 20), 'S12', '...', ALIGN['left']),
]

TAB_STOPS = (['doskOptionsTabs', 'selectRegionButton', 'selectFreqChannelsButton', 'checkUpdatesBtn',
              'updateFromFileBtn', 'tableWidget', 'fwpackageTreeWidget', 'upgradeBtn', 'irCmdOpenBtn',
              'irCmdEscBtn', 'irCmdAddBtn', 'irCmdDeleteBtn', 'irCmdSetupBtn', 'irCmdStatusBtn', 'irCmdUpBtn',
              'irCmdLeftBtn', 'irCmdSelectBtn', 'irCmdRightBtn', 'irCmdDownBtn']
             + ['irCmdInput%dBtn' % i for i in range(1, 9)]
             + ['debugOutputTextBrowser', 'sendMessageBtn', 'licenseTextBrowser'])

# ---------------------------------------------------------------------------
# Emitting the Designer XML.

FONTS = {
    'bold': '<font><family>Arial</family><weight>75</weight><bold>true</bold></font>',
    'italic': '<font><family>Arial</family><italic>true</italic></font>',
    '10pt': '<font><pointsize>10</pointsize></font>',
}


def string(text, notr=False):
    return '<string%s>%s</string>' % (' notr="true"' if notr else '', escape(text, {'"': '&quot;'}))


def value(v):
    if isinstance(v, bool):
        return '<bool>%s</bool>' % ('true' if v else 'false')
    if isinstance(v, int):
        return '<number>%d</number>' % v
    if isinstance(v, tuple) and v[0] == 'enum':
        return '<enum>%s</enum>' % v[1]
    if isinstance(v, tuple) and v[0] == 'set':
        return '<set>%s</set>' % v[1]
    raise ValueError(v)


# Properties whose setter is not "set" followed by the name: uic then goes
# through the meta-object.
NOT_STDSET = {'showDropIndicator', 'horizontalHeaderShowSortIndicator'}


def stdset(name):
    return ' stdset="0"' if name in NOT_STDSET else ''


def prop(out, ind, name, xml):
    out.append('%s<property name="%s"%s>%s</property>' % (ind, name, stdset(name), xml))


def emit(w, out, depth):
    ind = ' ' * depth
    out.append('%s<widget class="%s" name="%s">' % (ind, w.cls, w.name))
    p = dict(w.props)
    i2 = ind + ' '
    if 'tabTitle' in p:
        out.append('%s<attribute name="title">%s</attribute>' % (i2, string(p.pop('tabTitle'))))
    if w.geom:
        x, y, wd, ht = w.geom
        prop(out, i2, 'geometry', '<rect><x>%d</x><y>%d</y><width>%d</width><height>%d</height></rect>'
             % (x, y, wd, ht))
    if 'minimumSize' in p:
        mw, mh = p.pop('minimumSize')
        prop(out, i2, 'minimumSize', '<size><width>%d</width><height>%d</height></size>' % (mw, mh))
    if 'focusPolicy' in p:
        prop(out, i2, 'focusPolicy', value(p.pop('focusPolicy')))
    if 'font' in p:
        f = p.pop('font')
        if f:
            prop(out, i2, 'font', FONTS[f])
    if w.style:
        prop(out, i2, 'styleSheet', string(STYLES[w.style], True))
    elif 'styleSheet' in p:
        prop(out, i2, 'styleSheet', string(p.pop('styleSheet'), True))
    p.pop('styleSheet', None)
    for name in ('title', 'text', 'html'):
        if name in p:
            prop(out, i2, name, string(p.pop(name)))
    if 'textFormat' in p:
        prop(out, i2, 'textFormat', value(p.pop('textFormat')))
    if 'pixmap' in p:
        prop(out, i2, 'pixmap', '<pixmap resource="%s">%s</pixmap>' % (QRC, p.pop('pixmap')))
    if 'alignment' in p:
        prop(out, i2, 'alignment', '<set>%s</set>' % p.pop('alignment'))
    if 'iconSize' in p:
        iw, ih = p.pop('iconSize')
        prop(out, i2, 'iconSize', '<size><width>%d</width><height>%d</height></size>' % (iw, ih))
    items = p.pop('items', None)
    rows = p.pop('rows', None)
    columns = p.pop('columns', None)
    column_font = p.pop('columnFont', None)
    tree_columns = p.pop('treeColumns', None)
    attrs = {k[5:]: v for k, v in p.items() if k.startswith('attr:')}
    for k in list(p):
        if k.startswith('attr:'):
            del p[k]
    if rows is not None:
        prop(out, i2, 'rowCount', value(len(rows)))
        prop(out, i2, 'columnCount', value(len(columns)))
    for k, v in p.items():
        prop(out, i2, k, value(v))
    for k, v in attrs.items():
        out.append('%s<attribute name="%s"%s>%s</attribute>' % (i2, k, stdset(k), value(v)))
    if items is not None:
        for it in items:
            out.append('%s<item><property name="text">%s</property></item>' % (i2, string(it)))
    if rows is not None:
        for r in rows:
            out.append('%s<row><property name="text">%s</property></row>' % (i2, string(r)))
        for c in columns:
            font = '<property name="font">%s</property>' % FONTS[column_font] if column_font else ''
            out.append('%s<column><property name="text">%s</property>%s</column>' % (i2, string(c), font))
    if tree_columns is not None:
        for c in tree_columns:
            out.append('%s<column><property name="text">%s</property><property name="font">%s</property>'
                       '</column>' % (i2, string(c), FONTS['bold']))
    for c in w.children:
        emit(c, out, depth + 1)
    out.append('%s</widget>' % ind)


def document():
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<!-- Generated by scripts/gen_updatesdialog_ui.py: edit that script, not this file. -->',
           '<ui version="4.0">',
           ' <class>updatesdialog</class>',
           ' <widget class="QDialog" name="updatesdialog">']
    prop(out, '  ', 'geometry', '<rect><x>0</x><y>0</y><width>650</width><height>609</height></rect>')
    prop(out, '  ', 'minimumSize', '<size><width>650</width><height>609</height></size>')
    prop(out, '  ', 'maximumSize', '<size><width>650</width><height>609</height></size>')
    prop(out, '  ', 'windowTitle', string('Dosk Manager'))
    prop(out, '  ', 'styleSheet', string(STYLES['S12'], True))
    for w in WINDOW:
        emit(w, out, 2)
    out.append(' </widget>')
    out.append(' <tabstops>')
    for t in TAB_STOPS:
        out.append('  <tabstop>%s</tabstop>' % t)
    out.append(' </tabstops>')
    out.append(' <resources>')
    out.append('  <include location="%s"/>' % QRC)
    out.append(' </resources>')
    out.append(' <connections/>')
    out.append('</ui>')
    return '\n'.join(out) + '\n'


def count(ws):
    return sum(1 + count(w.children) for w in ws)


if __name__ == '__main__':
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, 'ui', 'updatesdialog.ui')
    with open(target, 'w', encoding='utf-8') as f:
        f.write(document())
    print('%s: %d widgets' % (target, count(WINDOW)))
    sys.exit(0)

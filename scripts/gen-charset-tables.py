#!/usr/bin/env python3
"""Writes the Encoding Standard's labels and its indexes of the legacy single-byte encodings (the code points of the bytes
0x80 to 0xFF).

The indexes come from Python's codecs, with the points where the Encoding
Standard differs from them applied:
- in the windows-* encodings, a byte 0x80-0x9F that the codec leaves undefined
  is the C1 control of the same number (windows-1252's 0x81 is U+0081);
- KOI8-U is the standard's KOI8-RU: 0xAE is U+045E, 0xBE is U+040E;
- windows-1255's 0xCA is U+05BA.
A byte that stays undefined decodes to U+FFFD (0 in the table).

The labels are the Encoding Standard's table, written out below; when Debian's
python3-webencodings is installed the script also checks that every label it
knows names the same encoding here (it predates a few labels the standard has
added since, which it lists on standard error).

    /usr/bin/python3 scripts/gen-charset-tables.py src/modules/charset

writes charset-tables.cpp and charset-encodings.hpp (the list of encodings) there.
"""
import codecs
import sys

# (canonical name, enumerator, Python codec or None, labels), in the standard's order.
ENCODINGS = [
    ('UTF-8', 'Utf8', None, ['unicode-1-1-utf-8', 'unicode11utf8', 'unicode20utf8', 'utf-8',
                             'utf8', 'x-unicode20utf8']),
    ('IBM866', 'Ibm866', 'cp866', ['866', 'cp866', 'csibm866', 'ibm866']),
    ('ISO-8859-2', 'Iso8859_2', 'iso8859_2',
     ['csisolatin2', 'iso-8859-2', 'iso-ir-101', 'iso8859-2', 'iso88592', 'iso_8859-2',
      'iso_8859-2:1987', 'l2', 'latin2']),
    ('ISO-8859-3', 'Iso8859_3', 'iso8859_3',
     ['csisolatin3', 'iso-8859-3', 'iso-ir-109', 'iso8859-3', 'iso88593', 'iso_8859-3',
      'iso_8859-3:1988', 'l3', 'latin3']),
    ('ISO-8859-4', 'Iso8859_4', 'iso8859_4',
     ['csisolatin4', 'iso-8859-4', 'iso-ir-110', 'iso8859-4', 'iso88594', 'iso_8859-4',
      'iso_8859-4:1988', 'l4', 'latin4']),
    ('ISO-8859-5', 'Iso8859_5', 'iso8859_5',
     ['csisolatincyrillic', 'cyrillic', 'iso-8859-5', 'iso-ir-144', 'iso8859-5', 'iso88595',
      'iso_8859-5', 'iso_8859-5:1988']),
    ('ISO-8859-6', 'Iso8859_6', 'iso8859_6',
     ['arabic', 'asmo-708', 'csiso88596e', 'csiso88596i', 'csisolatinarabic', 'ecma-114',
      'iso-8859-6', 'iso-8859-6-e', 'iso-8859-6-i', 'iso-ir-127', 'iso8859-6', 'iso88596',
      'iso_8859-6', 'iso_8859-6:1987']),
    ('ISO-8859-7', 'Iso8859_7', 'iso8859_7',
     ['csisolatingreek', 'ecma-118', 'elot_928', 'greek', 'greek8', 'iso-8859-7', 'iso-ir-126',
      'iso8859-7', 'iso88597', 'iso_8859-7', 'iso_8859-7:1987', 'sun_eu_greek']),
    ('ISO-8859-8', 'Iso8859_8', 'iso8859_8',
     ['csiso88598e', 'csisolatinhebrew', 'hebrew', 'iso-8859-8', 'iso-8859-8-e', 'iso-ir-138',
      'iso8859-8', 'iso88598', 'iso_8859-8', 'iso_8859-8:1988', 'visual']),
    ('ISO-8859-8-I', 'Iso8859_8I', 'iso8859_8', ['csiso88598i', 'iso-8859-8-i', 'logical']),
    ('ISO-8859-10', 'Iso8859_10', 'iso8859_10',
     ['csisolatin6', 'iso-8859-10', 'iso-ir-157', 'iso8859-10', 'iso885910', 'l6', 'latin6']),
    ('ISO-8859-13', 'Iso8859_13', 'iso8859_13', ['iso-8859-13', 'iso8859-13', 'iso885913']),
    ('ISO-8859-14', 'Iso8859_14', 'iso8859_14', ['iso-8859-14', 'iso8859-14', 'iso885914']),
    ('ISO-8859-15', 'Iso8859_15', 'iso8859_15',
     ['csisolatin9', 'iso-8859-15', 'iso8859-15', 'iso885915', 'iso_8859-15', 'l9']),
    ('ISO-8859-16', 'Iso8859_16', 'iso8859_16', ['iso-8859-16']),
    ('KOI8-R', 'Koi8R', 'koi8_r', ['cskoi8r', 'koi', 'koi8', 'koi8-r', 'koi8_r']),
    ('KOI8-U', 'Koi8U', 'koi8_u', ['koi8-ru', 'koi8-u']),
    ('macintosh', 'Macintosh', 'mac_roman', ['csmacintosh', 'mac', 'macintosh', 'x-mac-roman']),
    ('windows-874', 'Windows874', 'cp874',
     ['dos-874', 'iso-8859-11', 'iso8859-11', 'iso885911', 'tis-620', 'windows-874']),
    ('windows-1250', 'Windows1250', 'cp1250', ['cp1250', 'windows-1250', 'x-cp1250']),
    ('windows-1251', 'Windows1251', 'cp1251', ['cp1251', 'windows-1251', 'x-cp1251']),
    ('windows-1252', 'Windows1252', 'cp1252',
     ['ansi_x3.4-1968', 'ascii', 'cp1252', 'cp819', 'csisolatin1', 'ibm819', 'iso-8859-1',
      'iso-ir-100', 'iso8859-1', 'iso88591', 'iso_8859-1', 'iso_8859-1:1987', 'l1', 'latin1',
      'us-ascii', 'windows-1252', 'x-cp1252']),
    ('windows-1253', 'Windows1253', 'cp1253', ['cp1253', 'windows-1253', 'x-cp1253']),
    ('windows-1254', 'Windows1254', 'cp1254',
     ['cp1254', 'csisolatin5', 'iso-8859-9', 'iso-ir-148', 'iso8859-9', 'iso88599', 'iso_8859-9',
      'iso_8859-9:1989', 'l5', 'latin5', 'windows-1254', 'x-cp1254']),
    ('windows-1255', 'Windows1255', 'cp1255', ['cp1255', 'windows-1255', 'x-cp1255']),
    ('windows-1256', 'Windows1256', 'cp1256', ['cp1256', 'windows-1256', 'x-cp1256']),
    ('windows-1257', 'Windows1257', 'cp1257', ['cp1257', 'windows-1257', 'x-cp1257']),
    ('windows-1258', 'Windows1258', 'cp1258', ['cp1258', 'windows-1258', 'x-cp1258']),
    ('x-mac-cyrillic', 'XMacCyrillic', 'mac_cyrillic', ['x-mac-cyrillic', 'x-mac-ukrainian']),
    ('GBK', 'Gbk', None,
     ['chinese', 'csgb2312', 'csiso58gb231280', 'gb2312', 'gb_2312', 'gb_2312-80', 'gbk',
      'iso-ir-58', 'x-gbk']),
    ('gb18030', 'Gb18030', None, ['gb18030']),
    ('Big5', 'Big5', None, ['big5', 'big5-hkscs', 'cn-big5', 'csbig5', 'x-x-big5']),
    ('EUC-JP', 'EucJp', None, ['cseucpkdfmtjapanese', 'euc-jp', 'x-euc-jp']),
    ('ISO-2022-JP', 'Iso2022Jp', None, ['csiso2022jp', 'iso-2022-jp']),
    ('Shift_JIS', 'ShiftJis', None,
     ['csshiftjis', 'ms932', 'ms_kanji', 'shift-jis', 'shift_jis', 'sjis', 'windows-31j',
      'x-sjis']),
    ('EUC-KR', 'EucKr', None,
     ['cseuckr', 'csksc56011987', 'euc-kr', 'iso-ir-149', 'korean', 'ks_c_5601-1987',
      'ks_c_5601-1989', 'ksc5601', 'ksc_5601', 'windows-949']),
    ('replacement', 'Replacement', None,
     ['csiso2022kr', 'hz-gb-2312', 'iso-2022-cn', 'iso-2022-cn-ext', 'iso-2022-kr',
      ]),
    ('UTF-16BE', 'Utf16Be', None, ['unicodefffe', 'utf-16be']),
    ('UTF-16LE', 'Utf16Le', None,
     ['csunicode', 'iso-10646-ucs-2', 'ucs-2', 'unicode', 'unicodefeff', 'utf-16', 'utf-16le']),
    ('x-user-defined', 'XUserDefined', None, ['x-user-defined']),
]

# Bytes where the standard's index differs from Python's codec beyond the C1 rule.
OVERRIDES = {
    'Koi8U': {0xAE: 0x045E, 0xBE: 0x040E},
    'Windows1255': {0xCA: 0x05BA},
}


def high_half(enumerator, codec):
    table = []
    for byte in range(0x80, 0x100):
        try:
            point = ord(bytes([byte]).decode(codec))
        except UnicodeDecodeError:
            point = byte if enumerator.startswith('Windows') and byte < 0xA0 else 0
        table.append(OVERRIDES.get(enumerator, {}).get(byte, point))
    return table


# Labels the standard has moved to another encoding since webencodings was made.
CHANGED_SINCE_WEBENCODINGS = {'hz-gb-2312', 'csiso2022kr', 'iso-2022-kr'}  # now replacement


def check_against_webencodings():
    try:
        import webencodings.labels
    except ImportError:
        return
    ours = {label: name.lower() for name, _, _, labels in ENCODINGS for label in labels}
    for label, name in webencodings.labels.LABELS.items():
        if label in CHANGED_SINCE_WEBENCODINGS:
            continue
        if ours.get(label) != name.lower():
            sys.exit('label %r: %r here, %r in webencodings' % (label, ours.get(label), name))
    for label in sorted(set(ours) - set(webencodings.labels.LABELS)):
        print('label added since webencodings: %s' % label, file=sys.stderr)


def enum_header():
    out = ['// Generated by scripts/gen-charset-tables.py; do not edit by hand.',
           '// The encodings of the Encoding Standard, in its order.',
           '#pragma once',
           '',
           'namespace charset {',
           '',
           'enum class Encoding {']
    out += ['    %s,  // %s' % (enumerator, name) for name, enumerator, _, _ in ENCODINGS]
    out += ['};', '', 'inline constexpr int kEncodingCount = %d;' % len(ENCODINGS), '',
            '}  // namespace charset']
    return out


def tables_source():
    labels = sorted((label, enumerator) for _, enumerator, _, ls in ENCODINGS for label in ls)
    out = ["// Generated by scripts/gen-charset-tables.py: the Encoding Standard's labels and",
           "// its indexes of the single-byte encodings (the code points of the bytes",
           "// 0x80-0xFF, 0 where a byte is undefined); do not edit by hand.",
           '#include "modules/charset/charset-tables.hpp"',
           '',
           'namespace charset {',
           'namespace {',
           '']
    for name, enumerator, codec, _ in ENCODINGS:
        if codec is None:
            continue
        table = high_half(enumerator, codec)
        out.append('// %s' % name)
        out.append('constexpr HighHalf kHigh%s = {{' % enumerator)
        for row in range(0, 128, 8):
            out.append('    ' + ' '.join('0x%04X,' % p for p in table[row:row + 8]))
        out.append('}};')
        out.append('')
    out += ['}  // namespace', '', 'const EncodingInfo kEncodings[kEncodingCount] = {']
    for name, enumerator, codec, _ in ENCODINGS:
        out.append('    {"%s", %s},' % (name, 'nullptr' if codec is None else '&kHigh' + enumerator))
    out += ['};', '', 'namespace {', '', '// Sorted, for a binary search.', 'constexpr Label kLabelTable[] = {']
    out += ['    {"%s", Encoding::%s},' % (label, enumerator) for label, enumerator in labels]
    out += ['};', '', '}  // namespace', '', 'const std::span<const Label> kLabels(kLabelTable);', '',
            '}  // namespace charset']
    return out, len(labels)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: gen-charset-tables.py OUTPUT_DIRECTORY')
    check_against_webencodings()
    source, count = tables_source()
    with open(sys.argv[1] + '/charset-encodings.hpp', 'w') as f:
        f.write('\n'.join(enum_header()) + '\n')
    with open(sys.argv[1] + '/charset-tables.cpp', 'w') as f:
        f.write('\n'.join(source) + '\n')
    print('%d encodings, %d labels' % (len(ENCODINGS), count))


if __name__ == '__main__':
    main()

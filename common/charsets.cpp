/*
 * Maps character-set names to encodings, Microsoft code page numbers to charset names, and checks
 * or splits MIME content types, URI schemes, URIs and HTTP paths. Three constant tables carry the
 * data: kCharsets (names and aliases) and kCharencoding (encodings) share one row order, so a row
 * index found in one is valid in the other, and kCodepages stands alone. A static_assert checks at
 * compile time that the two shared-order tables agree and are sorted, which is what the binary
 * search in GetCharEncoding relies on. Every function is stateless and writes its outputs only at
 * the end, so no call order is needed.
 */
#include "common/charsets.h"

#include <algorithm>
#include <cstring>

#include "common/utils.h"

namespace qiv {

namespace {

// The character sets of the IANA registry, names cut to 24 and aliases to 16
// characters. The aliases are the registry's (tools/gen_charsets.py).
constexpr std::array<TCharSet, CHARSET_RECORDS> kCharsets = {{
    {"ADOBE-STANDARD-ENCODING", 0, {"CSADOBESTANDARDE"}},
    {"ADOBE-SYMBOL-ENCODING", 0, {"CSHPPSMATH"}},
    {"AMIGA-1251", 0, {"AMI1251", "AMIGA1251", "AMI-1251"}},
    {"ANSI_X3.110-1983", 0, {"ISO-IR-99", "CSA_T500-1983", "NAPLPS", "CSISO99NAPLPS"}},
    {"ASMO_449", 0, {"ISO_9036", "ARABIC7", "ISO-IR-89", "CSISO89ASMO449"}},
    {"BIG5", 0, {"CSBIG5"}},
    {"BIG5-HKSCS", 0, {"CSBIG5HKSCS"}},
    {"BOCU-1", 0, {"CSBOCU1", "CSBOCU-1"}},
    {"BS_4730", 0, {"ISO-IR-4", "ISO646-GB", "GB", "UK", "CSISO4UNITEDKING"}},
    {"BS_VIEWDATA", 0, {"ISO-IR-47", "CSISO47BSVIEWDAT"}},
    {"CESU-8", 0, {"CSCESU8", "CSCESU-8"}},
    {"CSA_Z243.4-1985-1", 0, {"ISO-IR-121", "ISO646-CA", "CSA7-1", "CSA71", "CA", "CSISO121CANADIAN"}},
    {"CSA_Z243.4-1985-2", 0, {"ISO-IR-122", "ISO646-CA2", "CSA7-2", "CSA72", "CSISO122CANADIAN"}},
    {"CSA_Z243.4-1985-GR", 0, {"ISO-IR-123", "CSISO123CSAZ2434"}},
    {"CSN_369103", 0, {"ISO-IR-139", "CSISO139CSN36910"}},
    {"DEC-MCS", 0, {"DEC", "CSDECMCS"}},
    {"DIN_66003", 0, {"ISO-IR-21", "DE", "ISO646-DE", "CSISO21GERMAN"}},
    {"DS_2089", 0, {"DS2089", "ISO646-DK", "DK", "CSISO646DANISH"}},
    {"EBCDIC-AT-DE", 0, {"CSIBMEBCDICATDE"}},
    {"EBCDIC-AT-DE-A", 0, {"CSEBCDICATDEA"}},
    {"EBCDIC-CA-FR", 0, {"CSEBCDICCAFR"}},
    {"EBCDIC-DK-NO", 0, {"CSEBCDICDKNO"}},
    {"EBCDIC-DK-NO-A", 0, {"CSEBCDICDKNOA"}},
    {"EBCDIC-ES", 0, {"CSEBCDICES"}},
    {"EBCDIC-ES-A", 0, {"CSEBCDICESA"}},
    {"EBCDIC-ES-S", 0, {"CSEBCDICESS"}},
    {"EBCDIC-FI-SE", 0, {"CSEBCDICFISE"}},
    {"EBCDIC-FI-SE-A", 0, {"CSEBCDICFISEA"}},
    {"EBCDIC-FR", 0, {"CSEBCDICFR"}},
    {"EBCDIC-IT", 0, {"CSEBCDICIT"}},
    {"EBCDIC-PT", 0, {"CSEBCDICPT"}},
    {"EBCDIC-UK", 0, {"CSEBCDICUK"}},
    {"EBCDIC-US", 0, {"CSEBCDICUS"}},
    {"ECMA-CYRILLIC", 0, {"ISO-IR-111", "KOI8-E", "CSISO111ECMACYRI"}},
    {"ES", 0, {"ISO-IR-17", "ISO646-ES", "CSISO17SPANISH"}},
    {"ES2", 0, {"ISO-IR-85", "ISO646-ES2", "CSISO85SPANISH2"}},
    {"EUC-JP", 0, {"CSEUCPKDFMTJAPAN", "EXTENDED_UNIX_CO"}},
    {"EUC-KR", 0, {"CSEUCKR"}},
    {"EXTENDED_UNIX_CODE_FIXE", 0, {"CSEUCFIXWIDJAPAN"}},
    {"GB18030", 0, {"CSGB18030"}},
    {"GB2312", 0, {"CSGB2312"}},
    {"GBK", 0, {"CP936", "MS936", "WINDOWS-936", "CSGBK"}},
    {"GB_1988-80", 0, {"ISO-IR-57", "CN", "ISO646-CN", "CSISO57GB1988"}},
    {"GB_2312-80", 0, {"ISO-IR-58", "CHINESE", "CSISO58GB231280"}},
    {"GOST_19768-74", 0, {"ST_SEV_358-88", "ISO-IR-153", "CSISO153GOST1976"}},
    {"GREEK-CCITT", 0, {"ISO-IR-150", "CSISO150", "CSISO150GREEKCCI"}},
    {"GREEK7", 0, {"ISO-IR-88", "CSISO88GREEK7"}},
    {"GREEK7-OLD", 0, {"ISO-IR-18", "CSISO18GREEK7OLD"}},
    {"HP-DESKTOP", 0, {"CSHPDESKTOP"}},
    {"HP-LEGAL", 0, {"CSHPLEGAL"}},
    {"HP-MATH8", 0, {"CSHPMATH8"}},
    {"HP-PI-FONT", 0, {"CSHPPIFONT"}},
    {"HP-ROMAN8", 0, {"ROMAN8", "R8", "CSHPROMAN8"}},
    {"HZ-GB-2312", 0, {}},
    {"IBM-SYMBOLS", 0, {"CSIBMSYMBOLS"}},
    {"IBM-THAI", 0, {"CSIBMTHAI"}},
    {"IBM00858", 0, {"CCSID00858", "CP00858", "PC-MULTILINGUAL-", "CSIBM00858"}},
    {"IBM00924", 0, {"CCSID00924", "CP00924", "EBCDIC-LATIN9--E", "CSIBM00924"}},
    {"IBM01140", 0, {"CCSID01140", "CP01140", "EBCDIC-US-37+EUR", "CSIBM01140"}},
    {"IBM01141", 0, {"CCSID01141", "CP01141", "EBCDIC-DE-273+EU", "CSIBM01141"}},
    {"IBM01142", 0, {"CCSID01142", "CP01142", "EBCDIC-DK-277+EU", "EBCDIC-NO-277+EU", "CSIBM01142"}},
    {"IBM01143", 0, {"CCSID01143", "CP01143", "EBCDIC-FI-278+EU", "EBCDIC-SE-278+EU", "CSIBM01143"}},
    {"IBM01144", 0, {"CCSID01144", "CP01144", "EBCDIC-IT-280+EU", "CSIBM01144"}},
    {"IBM01145", 0, {"CCSID01145", "CP01145", "EBCDIC-ES-284+EU", "CSIBM01145"}},
    {"IBM01146", 0, {"CCSID01146", "CP01146", "EBCDIC-GB-285+EU", "CSIBM01146"}},
    {"IBM01147", 0, {"CCSID01147", "CP01147", "EBCDIC-FR-297+EU", "CSIBM01147"}},
    {"IBM01148", 0, {"CCSID01148", "CP01148", "EBCDIC-INTERNATI", "CSIBM01148"}},
    {"IBM01149", 0, {"CCSID01149", "CP01149", "EBCDIC-IS-871+EU", "CSIBM01149"}},
    {"IBM037", 0, {"CP037", "EBCDIC-CP-US", "EBCDIC-CP-CA", "EBCDIC-CP-WT", "EBCDIC-CP-NL", "CSIBM037"}},
    {"IBM038", 0, {"EBCDIC-INT", "CP038", "CSIBM038"}},
    {"IBM1026", 0, {"CP1026", "CSIBM1026"}},
    {"IBM1047", 0, {"IBM-1047", "CSIBM1047"}},
    {"IBM273", 0, {"CP273", "CSIBM273"}},
    {"IBM274", 0, {"EBCDIC-BE", "CP274", "CSIBM274"}},
    {"IBM275", 0, {"EBCDIC-BR", "CP275", "CSIBM275"}},
    {"IBM277", 0, {"EBCDIC-CP-DK", "EBCDIC-CP-NO", "CSIBM277"}},
    {"IBM278", 0, {"CP278", "EBCDIC-CP-FI", "EBCDIC-CP-SE", "CSIBM278"}},
    {"IBM280", 0, {"CP280", "EBCDIC-CP-IT", "CSIBM280"}},
    {"IBM281", 0, {"EBCDIC-JP-E", "CP281", "CSIBM281"}},
    {"IBM284", 0, {"CP284", "EBCDIC-CP-ES", "CSIBM284"}},
    {"IBM285", 0, {"CP285", "EBCDIC-CP-GB", "CSIBM285"}},
    {"IBM290", 0, {"CP290", "EBCDIC-JP-KANA", "CSIBM290"}},
    {"IBM297", 0, {"CP297", "EBCDIC-CP-FR", "CSIBM297"}},
    {"IBM420", 0, {"CP420", "EBCDIC-CP-AR1", "CSIBM420"}},
    {"IBM423", 0, {"CP423", "EBCDIC-CP-GR", "CSIBM423"}},
    {"IBM424", 0, {"CP424", "EBCDIC-CP-HE", "CSIBM424"}},
    {"IBM437", 0, {"CP437", "437", "CSPC8CODEPAGE437"}},
    {"IBM500", 0, {"CP500", "EBCDIC-CP-BE", "EBCDIC-CP-CH", "CSIBM500"}},
    {"IBM775", 0, {"CP775", "CSPC775BALTIC"}},
    {"IBM850", 0, {"CP850", "850", "CSPC850MULTILING"}},
    {"IBM851", 0, {"CP851", "851", "CSIBM851"}},
    {"IBM852", 0, {"CP852", "852", "CSPCP852"}},
    {"IBM855", 0, {"CP855", "855", "CSIBM855"}},
    {"IBM857", 0, {"CP857", "857", "CSIBM857"}},
    {"IBM860", 0, {"CP860", "860", "CSIBM860"}},
    {"IBM861", 0, {"CP861", "861", "CP-IS", "CSIBM861"}},
    {"IBM862", 0, {"CP862", "862", "CSPC862LATINHEBR"}},
    {"IBM863", 0, {"CP863", "863", "CSIBM863"}},
    {"IBM864", 0, {"CP864", "CSIBM864"}},
    {"IBM865", 0, {"CP865", "865", "CSIBM865"}},
    {"IBM866", 0, {"CP866", "866", "CSIBM866"}},
    {"IBM868", 0, {"CP868", "CP-AR", "CSIBM868"}},
    {"IBM869", 0, {"CP869", "869", "CP-GR", "CSIBM869"}},
    {"IBM870", 0, {"CP870", "EBCDIC-CP-ROECE", "EBCDIC-CP-YU", "CSIBM870"}},
    {"IBM871", 0, {"CP871", "EBCDIC-CP-IS", "CSIBM871"}},
    {"IBM880", 0, {"CP880", "EBCDIC-CYRILLIC", "CSIBM880"}},
    {"IBM891", 0, {"CP891", "CSIBM891"}},
    {"IBM903", 0, {"CP903", "CSIBM903"}},
    {"IBM904", 0, {"CP904", "904", "CSIBBM904"}},
    {"IBM905", 0, {"CP905", "EBCDIC-CP-TR", "CSIBM905"}},
    {"IBM918", 0, {"CP918", "EBCDIC-CP-AR2", "CSIBM918"}},
    {"IEC_P27-1", 0, {"ISO-IR-143", "CSISO143IECP271"}},
    {"INIS", 0, {"ISO-IR-49", "CSISO49INIS"}},
    {"INIS-8", 0, {"ISO-IR-50", "CSISO50INIS8"}},
    {"INIS-CYRILLIC", 0, {"ISO-IR-51", "CSISO51INISCYRIL"}},
    {"INVARIANT", 0, {"CSINVARIANT"}},
    {"ISO-10646-J-1", 0, {"CSUNICODEJAPANES"}},
    {"ISO-10646-UCS-4", 0, {"CSUCS4"}},
    {"ISO-10646-UCS-BASIC", 0, {"CSUNICODEASCII"}},
    {"ISO-10646-UNICODE-LATIN1", 0, {"CSUNICODELATIN1", "ISO-10646"}},
    {"ISO-10646-UTF-1", 0, {"CSISO10646UTF1"}},
    {"ISO-2022-CN", 0, {"CSISO2022CN"}},
    {"ISO-2022-JP", 0, {"CSISO2022JP"}},
    {"ISO-2022-JP-2", 0, {"CSISO2022JP2"}},
    {"ISO-2022-KR", 0, {"CSISO2022KR"}},
    {"ISO-8859-1", 0, {"ISO-IR-100", "ISO_8859-1", "LATIN1", "L1", "IBM819", "CP819", "CSISOLATIN1", "ISO_8859-1:1987"}},
    {"ISO-8859-1-WINDOWS-3.0-", 0, {"CSWINDOWS30LATIN"}},
    {"ISO-8859-1-WINDOWS-3.1-", 0, {"CSWINDOWS31LATIN"}},
    {"ISO-8859-10", 0, {"ISO-IR-157", "L6", "ISO_8859-10:1992", "CSISOLATIN6", "LATIN6"}},
    {"ISO-8859-13", 0, {}},
    {"ISO-8859-14", 0, {"ISO-IR-199", "ISO_8859-14:1998", "ISO_8859-14", "LATIN8", "ISO-CELTIC", "L8"}},
    {"ISO-8859-15", 0, {"ISO_8859-15", "LATIN-9"}},
    {"ISO-8859-16", 0, {"ISO-IR-226", "ISO_8859-16:2001", "ISO_8859-16", "LATIN10", "L10"}},
    {"ISO-8859-2", 0, {"ISO-IR-101", "ISO_8859-2", "LATIN2", "L2", "CSISOLATIN2", "ISO_8859-2:1987"}},
    {"ISO-8859-2-WINDOWS-LATI", 0, {"CSWINDOWS31LATIN"}},
    {"ISO-8859-3", 0, {"ISO-IR-109", "ISO_8859-3", "LATIN3", "L3", "CSISOLATIN3", "ISO_8859-3:1988"}},
    {"ISO-8859-4", 0, {"ISO-IR-110", "ISO_8859-4", "LATIN4", "L4", "CSISOLATIN4", "ISO_8859-4:1988"}},
    {"ISO-8859-5", 0, {"ISO-IR-144", "ISO_8859-5", "CYRILLIC", "CSISOLATINCYRILL", "ISO_8859-5:1988"}},
    {"ISO-8859-6", 0, {"ISO-IR-127", "ISO_8859-6", "ECMA-114", "ASMO-708", "ARABIC", "CSISOLATINARABIC", "ISO_8859-6:1987"}},
    {"ISO-8859-6-E", 0, {"CSISO88596E", "ISO_8859-6-E"}},
    {"ISO-8859-6-I", 0, {"CSISO88596I", "ISO_8859-6-I"}},
    {"ISO-8859-7", 0, {"ISO-IR-126", "ISO_8859-7", "ELOT_928", "ECMA-118", "GREEK", "GREEK8", "CSISOLATINGREEK", "ISO_8859-7:1987"}},
    {"ISO-8859-8", 0, {"ISO-IR-138", "ISO_8859-8", "HEBREW", "CSISOLATINHEBREW", "ISO_8859-8:1988"}},
    {"ISO-8859-8-E", 0, {"CSISO88598E", "ISO_8859-8-E"}},
    {"ISO-8859-8-I", 0, {"CSISO88598I", "ISO_8859-8-I"}},
    {"ISO-8859-9", 0, {"ISO-IR-148", "ISO_8859-9", "LATIN5", "L5", "CSISOLATIN5", "ISO_8859-9:1989"}},
    {"ISO-8859-9-WINDOWS-LATI", 0, {"CSWINDOWS31LATIN"}},
    {"ISO-IR-90", 0, {"CSISO90"}},
    {"ISO-UNICODE-IBM-1264", 0, {"CSUNICODEIBM1264"}},
    {"ISO-UNICODE-IBM-1265", 0, {"CSUNICODEIBM1265"}},
    {"ISO-UNICODE-IBM-1268", 0, {"CSUNICODEIBM1268"}},
    {"ISO-UNICODE-IBM-1276", 0, {"CSUNICODEIBM1276"}},
    {"ISO_10367-BOX", 0, {"ISO-IR-155", "CSISO10367BOX"}},
    {"ISO_2033-1983", 0, {"ISO-IR-98", "E13B", "CSISO2033"}},
    {"ISO_5427", 0, {"ISO-IR-37", "CSISO5427CYRILLI"}},
    {"ISO_5427:1981", 0, {"ISO-IR-54", "ISO5427CYRILLIC1", "CSISO54271981"}},
    {"ISO_5428:1980", 0, {"ISO-IR-55", "CSISO5428GREEK"}},
    {"ISO_646.BASIC:1983", 0, {"REF", "CSISO646BASIC198"}},
    {"ISO_6937-2-25", 0, {"ISO-IR-152", "CSISO6937ADD"}},
    {"ISO_6937-2-ADD", 0, {"ISO-IR-142", "CSISOTEXTCOMM"}},
    {"ISO_8859-SUPP", 0, {"ISO-IR-154", "LATIN1-2-5", "CSISO8859SUPP"}},
    {"IT", 0, {"ISO-IR-15", "ISO646-IT", "CSISO15ITALIAN"}},
    {"JIS_C6220-1969-RO", 0, {"ISO-IR-14", "JP", "ISO646-JP", "CSISO14JISC6220R"}},
    {"JIS_C6226-1978", 0, {"ISO-IR-42", "CSISO42JISC62261"}},
    {"JIS_C6226-1983", 0, {"ISO-IR-87", "X0208", "JIS_X0208-1983", "CSISO87JISX0208"}},
    {"JIS_C6229-1984-A", 0, {"ISO-IR-91", "JP-OCR-A", "CSISO91JISC62291"}},
    {"JIS_C6229-1984-B", 0, {"ISO-IR-92", "ISO646-JP-OCR-B", "JP-OCR-B", "CSISO92JISC62991"}},
    {"JIS_C6229-1984-B-ADD", 0, {"ISO-IR-93", "JP-OCR-B-ADD", "CSISO93JIS622919"}},
    {"JIS_C6229-1984-HAND", 0, {"ISO-IR-94", "JP-OCR-HAND", "CSISO94JIS622919"}},
    {"JIS_C6229-1984-HAND-ADD", 0, {"ISO-IR-95", "JP-OCR-HAND-ADD", "CSISO95JIS622919"}},
    {"JIS_C6229-1984-KANA", 0, {"ISO-IR-96", "CSISO96JISC62291"}},
    {"JIS_ENCODING", 0, {"CSJISENCODING"}},
    {"JIS_X0212-1990", 0, {"X0212", "ISO-IR-159", "CSISO159JISX0212"}},
    {"JUS_I.B1.002", 0, {"ISO-IR-141", "ISO646-YU", "JS", "YU", "CSISO141JUSIB100"}},
    {"JUS_I.B1.003-MAC", 0, {"MACEDONIAN", "ISO-IR-147", "CSISO147MACEDONI"}},
    {"JUS_I.B1.003-SERB", 0, {"ISO-IR-146", "SERBIAN", "CSISO146SERBIAN"}},
    {"KOI7-SWITCHED", 0, {"CSKOI7SWITCHED"}},
    {"KOI8-R", 0, {"CSKOI8R"}},
    {"KOI8-U", 0, {"CSKOI8U"}},
    {"KSC5636", 0, {"ISO646-KR", "CSKSC5636"}},
    {"KS_C_5601-1987", 0, {"ISO-IR-149", "KS_C_5601-1989", "KSC_5601", "KOREAN", "CSKSC56011987"}},
    {"LATIN-GREEK", 0, {"ISO-IR-19", "CSISO19LATINGREE"}},
    {"LATIN-GREEK-1", 0, {"ISO-IR-27", "CSISO27LATINGREE"}},
    {"LATIN-LAP", 0, {"LAP", "ISO-IR-158", "CSISO158LAP"}},
    {"MACINTOSH", 0, {"MAC", "CSMACINTOSH"}},
    {"MICROSOFT-PUBLISHING", 0, {"CSMICROSOFTPUBLI"}},
    {"MNEM", 0, {"CSMNEM"}},
    {"MSZ_7795.3", 0, {"ISO-IR-86", "ISO646-HU", "HU", "CSISO86HUNGARIAN"}},
    {"NATS-DANO", 0, {"ISO-IR-9-1", "CSNATSDANO"}},
    {"NATS-DANO-ADD", 0, {"ISO-IR-9-2", "CSNATSDANOADD"}},
    {"NATS-SEFI", 0, {"ISO-IR-8-1", "CSNATSSEFI"}},
    {"NATS-SEFI-ADD", 0, {"ISO-IR-8-2", "CSNATSSEFIADD"}},
    {"NC_NC00-10:81", 0, {"CUBA", "ISO-IR-151", "ISO646-CU", "CSISO151CUBA"}},
    {"NF_Z_62-010", 0, {"ISO-IR-69", "ISO646-FR", "FR", "CSISO69FRENCH"}},
    {"NF_Z_62-010_(1973)", 0, {"ISO-IR-25", "ISO646-FR1", "CSISO25FRENCH"}},
    {"NS_4551-1", 0, {"ISO-IR-60", "ISO646-NO", "NO", "CSISO60DANISHNOR", "CSISO60NORWEGIAN"}},
    {"NS_4551-2", 0, {"ISO646-NO2", "ISO-IR-61", "NO2", "CSISO61NORWEGIAN"}},
    {"OSD_EBCDIC_DF03_IRV", 0, {"CSOSDEBCDICDF03I"}},
    {"OSD_EBCDIC_DF04_1", 0, {"CSOSDEBCDICDF041"}},
    {"OSD_EBCDIC_DF04_15", 0, {"CSOSDEBCDICDF041"}},
    {"PC8-DANISH-NORWEGIAN", 0, {"CSPC8DANISHNORWE"}},
    {"PC8-TURKISH", 0, {"CSPC8TURKISH"}},
    {"PT", 0, {"ISO-IR-16", "ISO646-PT", "CSISO16PORTUGUES"}},
    {"PT2", 0, {"ISO-IR-84", "ISO646-PT2", "CSISO84PORTUGUES"}},
    {"PTCP154", 0, {"CSPTCP154", "PT154", "CP154", "CYRILLIC-ASIAN"}},
    {"SCSU", 0, {"CSSCSU"}},
    {"SEN_850200_B", 0, {"ISO-IR-10", "FI", "ISO646-FI", "ISO646-SE", "SE", "CSISO10SWEDISH"}},
    {"SEN_850200_C", 0, {"ISO-IR-11", "ISO646-SE2", "SE2", "CSISO11SWEDISHFO"}},
    {"SHIFT_JIS", 0, {"MS_KANJI", "CSSHIFTJIS"}},
    {"T.101-G2", 0, {"ISO-IR-128", "CSISO128T101G2"}},
    {"T.61-7BIT", 0, {"ISO-IR-102", "CSISO102T617BIT"}},
    {"T.61-8BIT", 0, {"T.61", "ISO-IR-103", "CSISO103T618BIT"}},
    {"TIS-620", 0, {"CSTIS620", "ISO-8859-11"}},
    {"UNICODE-1-1", 0, {"CSUNICODE11"}},
    {"UNICODE-1-1-UTF-7", 0, {"CSUNICODE11UTF7"}},
    {"UNKNOWN-8BIT", 0, {"CSUNKNOWN8BIT"}},
    {"US-ASCII", 0, {"ISO-IR-6", "ANSI_X3.4-1986", "ISO_646.IRV:1991", "ASCII", "ISO646-US", "US", "IBM367", "CP367", "CSASCII", "ANSI_X3.4-1968"}},
    {"US-DK", 0, {"CSUSDK"}},
    {"UTF-16", 0, {}},
    {"UTF-16BE", 0, {}},
    {"UTF-16LE", 0, {}},
    {"UTF-32", 0, {}},
    {"UTF-32BE", 0, {}},
    {"UTF-32LE", 0, {}},
    {"UTF-7", 0, {"CSUTF7"}},
    {"UTF-8", 0, {"NONE"}},
    {"VENTURA-INTERNATIONAL", 0, {"CSVENTURAINTERNA"}},
    {"VENTURA-MATH", 0, {"CSVENTURAMATH"}},
    {"VENTURA-US", 0, {"CSVENTURAUS"}},
    {"VIDEOTEX-SUPPL", 0, {"ISO-IR-70", "CSISO70VIDEOTEXS"}},
    {"VIQR", 0, {"CSVIQR"}},
    {"VISCII", 0, {"CSVISCII"}},
    {"WINDOWS-1250", 0, {"CSWINDOWS1250"}},
    {"WINDOWS-1251", 0, {"CSWINDOWS1251"}},
    {"WINDOWS-1252", 0, {"CSWINDOWS1252"}},
    {"WINDOWS-1253", 0, {"CSWINDOWS1253"}},
    {"WINDOWS-1254", 0, {"CSWINDOWS1254"}},
    {"WINDOWS-1255", 0, {"CSWINDOWS1255"}},
    {"WINDOWS-1256", 0, {"CSWINDOWS1256"}},
    {"WINDOWS-1257", 0, {"CSWINDOWS1257"}},
    {"WINDOWS-1258", 0, {"CSWINDOWS1258"}},
    {"WINDOWS-31J", 0, {"CSWINDOWS31J"}},
}};

// Row i must carry the same name as row i of kCharsets; CharsetTablesAreConsistent rejects the
// build otherwise. Most rows are CHAR_ENCODING_UNKNOWN. The plain ISO-8859 names, IBM850 and
// US-ASCII are CHAR_ENCODING_BYTE, and UTF-8 and the UTF-16 and UTF-32 rows carry their own
// values, while UTF-7 stays unknown. An alias inherits its row's value, so "ISO-8859-11", an alias
// of TIS-620, resolves to CHAR_ENCODING_UNKNOWN.
constexpr std::array<TCharEncoding, CHARSET_RECORDS> kCharencoding = {{
    {"ADOBE-STANDARD-ENCODING", CHAR_ENCODING_UNKNOWN},
    {"ADOBE-SYMBOL-ENCODING", CHAR_ENCODING_UNKNOWN},
    {"AMIGA-1251", CHAR_ENCODING_UNKNOWN},
    {"ANSI_X3.110-1983", CHAR_ENCODING_UNKNOWN},
    {"ASMO_449", CHAR_ENCODING_UNKNOWN},
    {"BIG5", CHAR_ENCODING_UNKNOWN},
    {"BIG5-HKSCS", CHAR_ENCODING_UNKNOWN},
    {"BOCU-1", CHAR_ENCODING_UNKNOWN},
    {"BS_4730", CHAR_ENCODING_UNKNOWN},
    {"BS_VIEWDATA", CHAR_ENCODING_UNKNOWN},
    {"CESU-8", CHAR_ENCODING_UNKNOWN},
    {"CSA_Z243.4-1985-1", CHAR_ENCODING_UNKNOWN},
    {"CSA_Z243.4-1985-2", CHAR_ENCODING_UNKNOWN},
    {"CSA_Z243.4-1985-GR", CHAR_ENCODING_UNKNOWN},
    {"CSN_369103", CHAR_ENCODING_UNKNOWN},
    {"DEC-MCS", CHAR_ENCODING_UNKNOWN},
    {"DIN_66003", CHAR_ENCODING_UNKNOWN},
    {"DS_2089", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-AT-DE", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-AT-DE-A", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-CA-FR", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-DK-NO", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-DK-NO-A", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-ES", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-ES-A", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-ES-S", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-FI-SE", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-FI-SE-A", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-FR", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-IT", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-PT", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-UK", CHAR_ENCODING_UNKNOWN},
    {"EBCDIC-US", CHAR_ENCODING_UNKNOWN},
    {"ECMA-CYRILLIC", CHAR_ENCODING_UNKNOWN},
    {"ES", CHAR_ENCODING_UNKNOWN},
    {"ES2", CHAR_ENCODING_UNKNOWN},
    {"EUC-JP", CHAR_ENCODING_UNKNOWN},
    {"EUC-KR", CHAR_ENCODING_UNKNOWN},
    {"EXTENDED_UNIX_CODE_FIXE", CHAR_ENCODING_UNKNOWN},
    {"GB18030", CHAR_ENCODING_UNKNOWN},
    {"GB2312", CHAR_ENCODING_UNKNOWN},
    {"GBK", CHAR_ENCODING_UNKNOWN},
    {"GB_1988-80", CHAR_ENCODING_UNKNOWN},
    {"GB_2312-80", CHAR_ENCODING_UNKNOWN},
    {"GOST_19768-74", CHAR_ENCODING_UNKNOWN},
    {"GREEK-CCITT", CHAR_ENCODING_UNKNOWN},
    {"GREEK7", CHAR_ENCODING_UNKNOWN},
    {"GREEK7-OLD", CHAR_ENCODING_UNKNOWN},
    {"HP-DESKTOP", CHAR_ENCODING_UNKNOWN},
    {"HP-LEGAL", CHAR_ENCODING_UNKNOWN},
    {"HP-MATH8", CHAR_ENCODING_UNKNOWN},
    {"HP-PI-FONT", CHAR_ENCODING_UNKNOWN},
    {"HP-ROMAN8", CHAR_ENCODING_UNKNOWN},
    {"HZ-GB-2312", CHAR_ENCODING_UNKNOWN},
    {"IBM-SYMBOLS", CHAR_ENCODING_UNKNOWN},
    {"IBM-THAI", CHAR_ENCODING_UNKNOWN},
    {"IBM00858", CHAR_ENCODING_UNKNOWN},
    {"IBM00924", CHAR_ENCODING_UNKNOWN},
    {"IBM01140", CHAR_ENCODING_UNKNOWN},
    {"IBM01141", CHAR_ENCODING_UNKNOWN},
    {"IBM01142", CHAR_ENCODING_UNKNOWN},
    {"IBM01143", CHAR_ENCODING_UNKNOWN},
    {"IBM01144", CHAR_ENCODING_UNKNOWN},
    {"IBM01145", CHAR_ENCODING_UNKNOWN},
    {"IBM01146", CHAR_ENCODING_UNKNOWN},
    {"IBM01147", CHAR_ENCODING_UNKNOWN},
    {"IBM01148", CHAR_ENCODING_UNKNOWN},
    {"IBM01149", CHAR_ENCODING_UNKNOWN},
    {"IBM037", CHAR_ENCODING_UNKNOWN},
    {"IBM038", CHAR_ENCODING_UNKNOWN},
    {"IBM1026", CHAR_ENCODING_UNKNOWN},
    {"IBM1047", CHAR_ENCODING_UNKNOWN},
    {"IBM273", CHAR_ENCODING_UNKNOWN},
    {"IBM274", CHAR_ENCODING_UNKNOWN},
    {"IBM275", CHAR_ENCODING_UNKNOWN},
    {"IBM277", CHAR_ENCODING_UNKNOWN},
    {"IBM278", CHAR_ENCODING_UNKNOWN},
    {"IBM280", CHAR_ENCODING_UNKNOWN},
    {"IBM281", CHAR_ENCODING_UNKNOWN},
    {"IBM284", CHAR_ENCODING_UNKNOWN},
    {"IBM285", CHAR_ENCODING_UNKNOWN},
    {"IBM290", CHAR_ENCODING_UNKNOWN},
    {"IBM297", CHAR_ENCODING_UNKNOWN},
    {"IBM420", CHAR_ENCODING_UNKNOWN},
    {"IBM423", CHAR_ENCODING_UNKNOWN},
    {"IBM424", CHAR_ENCODING_UNKNOWN},
    {"IBM437", CHAR_ENCODING_UNKNOWN},
    {"IBM500", CHAR_ENCODING_UNKNOWN},
    {"IBM775", CHAR_ENCODING_UNKNOWN},
    {"IBM850", CHAR_ENCODING_BYTE},
    {"IBM851", CHAR_ENCODING_UNKNOWN},
    {"IBM852", CHAR_ENCODING_UNKNOWN},
    {"IBM855", CHAR_ENCODING_UNKNOWN},
    {"IBM857", CHAR_ENCODING_UNKNOWN},
    {"IBM860", CHAR_ENCODING_UNKNOWN},
    {"IBM861", CHAR_ENCODING_UNKNOWN},
    {"IBM862", CHAR_ENCODING_UNKNOWN},
    {"IBM863", CHAR_ENCODING_UNKNOWN},
    {"IBM864", CHAR_ENCODING_UNKNOWN},
    {"IBM865", CHAR_ENCODING_UNKNOWN},
    {"IBM866", CHAR_ENCODING_UNKNOWN},
    {"IBM868", CHAR_ENCODING_UNKNOWN},
    {"IBM869", CHAR_ENCODING_UNKNOWN},
    {"IBM870", CHAR_ENCODING_UNKNOWN},
    {"IBM871", CHAR_ENCODING_UNKNOWN},
    {"IBM880", CHAR_ENCODING_UNKNOWN},
    {"IBM891", CHAR_ENCODING_UNKNOWN},
    {"IBM903", CHAR_ENCODING_UNKNOWN},
    {"IBM904", CHAR_ENCODING_UNKNOWN},
    {"IBM905", CHAR_ENCODING_UNKNOWN},
    {"IBM918", CHAR_ENCODING_UNKNOWN},
    {"IEC_P27-1", CHAR_ENCODING_UNKNOWN},
    {"INIS", CHAR_ENCODING_UNKNOWN},
    {"INIS-8", CHAR_ENCODING_UNKNOWN},
    {"INIS-CYRILLIC", CHAR_ENCODING_UNKNOWN},
    {"INVARIANT", CHAR_ENCODING_UNKNOWN},
    {"ISO-10646-J-1", CHAR_ENCODING_UNKNOWN},
    {"ISO-10646-UCS-4", CHAR_ENCODING_UNKNOWN},
    {"ISO-10646-UCS-BASIC", CHAR_ENCODING_UNKNOWN},
    {"ISO-10646-UNICODE-LATIN1", CHAR_ENCODING_UNKNOWN},
    {"ISO-10646-UTF-1", CHAR_ENCODING_UNKNOWN},
    {"ISO-2022-CN", CHAR_ENCODING_UNKNOWN},
    {"ISO-2022-JP", CHAR_ENCODING_UNKNOWN},
    {"ISO-2022-JP-2", CHAR_ENCODING_UNKNOWN},
    {"ISO-2022-KR", CHAR_ENCODING_UNKNOWN},
    {"ISO-8859-1", CHAR_ENCODING_BYTE},
    {"ISO-8859-1-WINDOWS-3.0-", CHAR_ENCODING_UNKNOWN},
    {"ISO-8859-1-WINDOWS-3.1-", CHAR_ENCODING_UNKNOWN},
    {"ISO-8859-10", CHAR_ENCODING_BYTE},
    {"ISO-8859-13", CHAR_ENCODING_BYTE},
    {"ISO-8859-14", CHAR_ENCODING_BYTE},
    {"ISO-8859-15", CHAR_ENCODING_BYTE},
    {"ISO-8859-16", CHAR_ENCODING_BYTE},
    {"ISO-8859-2", CHAR_ENCODING_BYTE},
    {"ISO-8859-2-WINDOWS-LATI", CHAR_ENCODING_UNKNOWN},
    {"ISO-8859-3", CHAR_ENCODING_BYTE},
    {"ISO-8859-4", CHAR_ENCODING_BYTE},
    {"ISO-8859-5", CHAR_ENCODING_BYTE},
    {"ISO-8859-6", CHAR_ENCODING_BYTE},
    {"ISO-8859-6-E", CHAR_ENCODING_UNKNOWN},
    {"ISO-8859-6-I", CHAR_ENCODING_UNKNOWN},
    {"ISO-8859-7", CHAR_ENCODING_BYTE},
    {"ISO-8859-8", CHAR_ENCODING_BYTE},
    {"ISO-8859-8-E", CHAR_ENCODING_UNKNOWN},
    {"ISO-8859-8-I", CHAR_ENCODING_UNKNOWN},
    {"ISO-8859-9", CHAR_ENCODING_BYTE},
    {"ISO-8859-9-WINDOWS-LATI", CHAR_ENCODING_UNKNOWN},
    {"ISO-IR-90", CHAR_ENCODING_UNKNOWN},
    {"ISO-UNICODE-IBM-1264", CHAR_ENCODING_UNKNOWN},
    {"ISO-UNICODE-IBM-1265", CHAR_ENCODING_UNKNOWN},
    {"ISO-UNICODE-IBM-1268", CHAR_ENCODING_UNKNOWN},
    {"ISO-UNICODE-IBM-1276", CHAR_ENCODING_UNKNOWN},
    {"ISO_10367-BOX", CHAR_ENCODING_UNKNOWN},
    {"ISO_2033-1983", CHAR_ENCODING_UNKNOWN},
    {"ISO_5427", CHAR_ENCODING_UNKNOWN},
    {"ISO_5427:1981", CHAR_ENCODING_UNKNOWN},
    {"ISO_5428:1980", CHAR_ENCODING_UNKNOWN},
    {"ISO_646.BASIC:1983", CHAR_ENCODING_UNKNOWN},
    {"ISO_6937-2-25", CHAR_ENCODING_UNKNOWN},
    {"ISO_6937-2-ADD", CHAR_ENCODING_UNKNOWN},
    {"ISO_8859-SUPP", CHAR_ENCODING_UNKNOWN},
    {"IT", CHAR_ENCODING_UNKNOWN},
    {"JIS_C6220-1969-RO", CHAR_ENCODING_UNKNOWN},
    {"JIS_C6226-1978", CHAR_ENCODING_UNKNOWN},
    {"JIS_C6226-1983", CHAR_ENCODING_UNKNOWN},
    {"JIS_C6229-1984-A", CHAR_ENCODING_UNKNOWN},
    {"JIS_C6229-1984-B", CHAR_ENCODING_UNKNOWN},
    {"JIS_C6229-1984-B-ADD", CHAR_ENCODING_UNKNOWN},
    {"JIS_C6229-1984-HAND", CHAR_ENCODING_UNKNOWN},
    {"JIS_C6229-1984-HAND-ADD", CHAR_ENCODING_UNKNOWN},
    {"JIS_C6229-1984-KANA", CHAR_ENCODING_UNKNOWN},
    {"JIS_ENCODING", CHAR_ENCODING_UNKNOWN},
    {"JIS_X0212-1990", CHAR_ENCODING_UNKNOWN},
    {"JUS_I.B1.002", CHAR_ENCODING_UNKNOWN},
    {"JUS_I.B1.003-MAC", CHAR_ENCODING_UNKNOWN},
    {"JUS_I.B1.003-SERB", CHAR_ENCODING_UNKNOWN},
    {"KOI7-SWITCHED", CHAR_ENCODING_UNKNOWN},
    {"KOI8-R", CHAR_ENCODING_UNKNOWN},
    {"KOI8-U", CHAR_ENCODING_UNKNOWN},
    {"KSC5636", CHAR_ENCODING_UNKNOWN},
    {"KS_C_5601-1987", CHAR_ENCODING_UNKNOWN},
    {"LATIN-GREEK", CHAR_ENCODING_UNKNOWN},
    {"LATIN-GREEK-1", CHAR_ENCODING_UNKNOWN},
    {"LATIN-LAP", CHAR_ENCODING_UNKNOWN},
    {"MACINTOSH", CHAR_ENCODING_UNKNOWN},
    {"MICROSOFT-PUBLISHING", CHAR_ENCODING_UNKNOWN},
    {"MNEM", CHAR_ENCODING_UNKNOWN},
    {"MSZ_7795.3", CHAR_ENCODING_UNKNOWN},
    {"NATS-DANO", CHAR_ENCODING_UNKNOWN},
    {"NATS-DANO-ADD", CHAR_ENCODING_UNKNOWN},
    {"NATS-SEFI", CHAR_ENCODING_UNKNOWN},
    {"NATS-SEFI-ADD", CHAR_ENCODING_UNKNOWN},
    {"NC_NC00-10:81", CHAR_ENCODING_UNKNOWN},
    {"NF_Z_62-010", CHAR_ENCODING_UNKNOWN},
    {"NF_Z_62-010_(1973)", CHAR_ENCODING_UNKNOWN},
    {"NS_4551-1", CHAR_ENCODING_UNKNOWN},
    {"NS_4551-2", CHAR_ENCODING_UNKNOWN},
    {"OSD_EBCDIC_DF03_IRV", CHAR_ENCODING_UNKNOWN},
    {"OSD_EBCDIC_DF04_1", CHAR_ENCODING_UNKNOWN},
    {"OSD_EBCDIC_DF04_15", CHAR_ENCODING_UNKNOWN},
    {"PC8-DANISH-NORWEGIAN", CHAR_ENCODING_UNKNOWN},
    {"PC8-TURKISH", CHAR_ENCODING_UNKNOWN},
    {"PT", CHAR_ENCODING_UNKNOWN},
    {"PT2", CHAR_ENCODING_UNKNOWN},
    {"PTCP154", CHAR_ENCODING_UNKNOWN},
    {"SCSU", CHAR_ENCODING_UNKNOWN},
    {"SEN_850200_B", CHAR_ENCODING_UNKNOWN},
    {"SEN_850200_C", CHAR_ENCODING_UNKNOWN},
    {"SHIFT_JIS", CHAR_ENCODING_UNKNOWN},
    {"T.101-G2", CHAR_ENCODING_UNKNOWN},
    {"T.61-7BIT", CHAR_ENCODING_UNKNOWN},
    {"T.61-8BIT", CHAR_ENCODING_UNKNOWN},
    {"TIS-620", CHAR_ENCODING_UNKNOWN},
    {"UNICODE-1-1", CHAR_ENCODING_UNKNOWN},
    {"UNICODE-1-1-UTF-7", CHAR_ENCODING_UNKNOWN},
    {"UNKNOWN-8BIT", CHAR_ENCODING_UNKNOWN},
    {"US-ASCII", CHAR_ENCODING_BYTE},
    {"US-DK", CHAR_ENCODING_UNKNOWN},
    {"UTF-16", CHAR_ENCODING_UTF16},
    {"UTF-16BE", CHAR_ENCODING_UTF16BE},
    {"UTF-16LE", CHAR_ENCODING_UTF16LE},
    {"UTF-32", CHAR_ENCODING_UTF32},
    {"UTF-32BE", CHAR_ENCODING_UTF32BE},
    {"UTF-32LE", CHAR_ENCODING_UTF32LE},
    {"UTF-7", CHAR_ENCODING_UNKNOWN},
    {"UTF-8", CHAR_ENCODING_UTF8},
    {"VENTURA-INTERNATIONAL", CHAR_ENCODING_UNKNOWN},
    {"VENTURA-MATH", CHAR_ENCODING_UNKNOWN},
    {"VENTURA-US", CHAR_ENCODING_UNKNOWN},
    {"VIDEOTEX-SUPPL", CHAR_ENCODING_UNKNOWN},
    {"VIQR", CHAR_ENCODING_UNKNOWN},
    {"VISCII", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-1250", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-1251", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-1252", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-1253", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-1254", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-1255", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-1256", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-1257", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-1258", CHAR_ENCODING_UNKNOWN},
    {"WINDOWS-31J", CHAR_ENCODING_UNKNOWN},
}};

// Pairs a code page number with a charset name; a null name means the number is listed but has no
// name here. MicrosoftCodePageToMIMECharset scans the rows one by one, so their order does not
// matter and the static_assert does not check them. Two numbers may share a name: 0 and 28591 both
// give "ISO-8859-1".
constexpr std::array<TCodePageInfo, MAX_CODEPAGES> kCodepages = {{
    {0, "ISO-8859-1"},
    {37, "EBCDIC-US"},
    {437, "IBM437"},
    {500, "IBM01148"},
    {708, "ISO-8859-6"},
    {709, "ASMO_449"},
    {710, nullptr},
    {720, nullptr},
    {737, nullptr},
    {775, "IBM775"},
    {850, "IBM850"},
    {852, "IBM852"},
    {855, "IBM855"},
    {857, "IBM857"},
    {858, "IBM00858"},
    {860, "IBM860"},
    {861, "IBM861"},
    {862, "IBM862"},
    {863, "IBM863"},
    {864, "IBM864"},
    {865, "IBM865"},
    {866, "IBM866"},
    {869, "IBM869"},
    {870, "IBM870"},
    {874, nullptr},
    {875, nullptr},
    {932, "SHIFT_JIS"},
    {936, nullptr},
    {949, nullptr},
    {950, nullptr},
    {1026, "IBM1026"},
    {1047, "IBM1047"},
    {1140, "IBM01140"},
    {1141, "IBM01141"},
    {1142, "IBM01142"},
    {1143, "IBM01143"},
    {1144, "IBM01144"},
    {1145, "IBM01145"},
    {1146, "IBM01146"},
    {1147, "IBM01147"},
    {1148, "IBM01148"},
    {1149, "IBM01149"},
    {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},
    {1250, "WINDOWS-1250"},
    {1251, "WINDOWS-1251"},
    {1252, "WINDOWS-1252"},
    {1253, "WINDOWS-1253"},
    {1254, "WINDOWS-1254"},
    {1255, "WINDOWS-1255"},
    {1256, "WINDOWS-1256"},
    {1257, "WINDOWS-1257"},
    {1258, "WINDOWS-1258"},
    {1361, nullptr},
    {10000, "MACINTOSH"},
    {10001, nullptr},
    {10002, nullptr},
    {10003, nullptr},
    {10004, nullptr},
    {10005, nullptr},
    {10006, nullptr},
    {10007, nullptr},
    {10008, nullptr},
    {10010, nullptr},
    {10017, nullptr},
    {10021, nullptr},
    {10029, nullptr},
    {10079, nullptr},
    {10081, nullptr},
    {10082, nullptr},
    {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},
    {20000, nullptr},
    {20001, nullptr},
    {20002, nullptr},
    {20003, nullptr},
    {20004, nullptr},
    {20005, nullptr},
    {20105, nullptr},
    {20106, nullptr},
    {20107, nullptr},
    {20108, nullptr},
    {20127, "US-ASCII"},
    {20261, "T.61-8BIT"},
    {20269, "ISO_6937-2-25"},
    {20273, nullptr},
    {20277, nullptr},
    {20278, nullptr},
    {20280, nullptr},
    {20284, nullptr},
    {20285, nullptr},
    {20290, nullptr},
    {20297, nullptr},
    {20420, nullptr},
    {20423, nullptr},
    {20424, nullptr},
    {20833, nullptr},
    {20838, nullptr},
    {20866, "KOI8-R"},
    {20871, nullptr},
    {20880, nullptr},
    {20905, nullptr},
    {20924, nullptr},
    {20932, nullptr},
    {20936, "GB2312"},
    {21025, nullptr},
    {21027, nullptr},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28605, "ISO-8859-15"},
    {29001, nullptr},
    {38598, "ISO-8859-8"},
    {50220, "ISO-2022-JP"},
    {50221, nullptr},
    {50222, nullptr},
    {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"},
    {50229, nullptr},
    {50930, nullptr},
    {50931, nullptr},
    {50933, nullptr},
    {50935, nullptr},
    {50936, nullptr},
    {50937, nullptr},
    {50939, nullptr},
    {51932, "EUC-JP"},
    {51936, nullptr},
    {51949, "EUC-KR"},
    {51950, nullptr},
    {52936, nullptr},
    {54936, "GB18030"},
    {57002, nullptr},
    {57003, nullptr},
    {57004, nullptr},
    {57005, nullptr},
    {57006, nullptr},
    {57007, nullptr},
    {57008, nullptr},
    {57009, nullptr},
    {57010, nullptr},
    {57011, nullptr},
    {65000, "UTF-7"},
    {65001, "UTF-8"},
}};

// Only the ASCII letters a to z count as lower case; digits, punctuation and bytes above 127 pass.
// An empty view passes as well, so emptiness is checked separately by the caller.
constexpr bool IsUpperCaseName(std::string_view s)
{
  return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The lookups rely on these properties of the tables.
constexpr bool CharsetTablesAreConsistent()
{
  // Walks both shared-order tables row by row. Any failed rule makes the whole check false and
  // stops the build through the static_assert.
  for (std::size_t i = 0; i < kCharsets.size(); ++i) {
    const TCharSet &set = kCharsets[i];
    // The name must match its kCharencoding row, be non-empty, fit CHARSET_LENGTH_NAME and have no
    // lower-case ASCII letter. Upper-case names are what let GetCharEncoding match a key that was
    // upper-cased first.
    if (set.setname != kCharencoding[i].setname || set.setname.empty() ||
        set.setname.size() > CHARSET_LENGTH_NAME || !IsUpperCaseName(set.setname))
      return false;
    // string_view comparison orders by unsigned byte value with a prefix first, the same order
    // CompareString gives, so the binary search sees the order checked here. For example,
    // "ISO-8859-1" sorts before "ISO-8859-1-WINDOWS-3.0-", which sorts before "ISO-8859-10",
    // because '-' is below '0'.
    if (i > 0 && !(kCharsets[i - 1].setname < set.setname))  // strictly ascending bytes
      return false;
    // Empty aliases are padding and may only follow the real ones. The alias scan in
    // GetCharEncoding stops at the first empty entry, so a real alias placed after an empty one
    // would never be found.
    bool emptySeen = false;
    for (const std::string_view &alias : set.aliases) {
      if (alias.empty())
        emptySeen = true;
      else if (emptySeen || alias.size() > CHARSET_LENGTH_ALIAS || !IsUpperCaseName(alias))
        return false;
    }
  }
  // Reached only when every row passed.
  return true;
}
// A table edit that breaks the order, the name pairing or the alias rules fails to compile instead
// of breaking lookups at run time.
static_assert(CharsetTablesAreConsistent());

// A byte is special when it is a control character, DEL, a space or one of the listed separators.
// Bytes above 127 are not special.
bool IsMimeSpecial(unsigned char c)
{
  // The c < 32 test runs first, so NUL is caught there before strchr, which would otherwise match
  // the string's own terminator.
  return c < 32 || c == 127 || std::strchr(" \"(),/:;<=>?@[\\]", c) != nullptr;
}

}  // namespace

// The lookups below read the tables through these references rather than through the k-names.
const std::array<TCharSet, CHARSET_RECORDS> &charsets = kCharsets;
const std::array<TCharEncoding, CHARSET_RECORDS> &charencoding = kCharencoding;
const std::array<TCodePageInfo, MAX_CODEPAGES> &mscodepageinfo = kCodepages;

// Returns -1, 0 or 1, ordering first by unsigned bytes and then by length, so "ABC" sorts before
// "ABCD" and "ABD" sorts after both. This is the same order that the static_assert checks on the
// names.
int CompareString(std::string_view s1, std::string_view s2)
{
  std::size_t n = std::min(s1.size(), s2.size());
  // memcmp is skipped when either view is empty, since an empty view's data pointer may be null.
  if (n > 0) {
    int c = std::memcmp(s1.data(), s2.data(), n);
    if (c != 0)
      return c < 0 ? -1 : 1;
  }
  // The common prefix is equal here, so the shorter text sorts first.
  if (s1.size() == s2.size())
    return 0;
  return s1.size() < s2.size() ? -1 : 1;
}

// Returns the encoding for a charset name or alias, in any letter case, and writes the table's
// name to _name. For example, "utf-8" gives CHAR_ENCODING_UTF8 and "UTF-8", and "latin1" becomes
// "LATIN1", an alias of ISO-8859-1, so it gives CHAR_ENCODING_BYTE and "ISO-8859-1". An unmatched
// or empty key returns CHAR_ENCODING_UNKNOWN with _name empty.
int GetCharEncoding(std::string_view alias, std::string &_name)
{
  // Upper-case first: the caller may pass _name's own text as the alias.
  const std::string key = UpString(alias);
  // Clearing here means every unknown result leaves _name empty; it is only safe because key
  // already holds its own copy of the text.
  _name.clear();
  if (key.empty())
    return CHAR_ENCODING_UNKNOWN;

  // Binary search for the first name not below the key.
  int L = 0, H = CHARSET_RECORDS - 1;
  bool found = false;
  // This is a lower-bound search: L ends at the first row whose name is not below the key. With
  // names A, B, C and key B, I = 1 matches, so H becomes 0 and found is set; then I = 0 is below,
  // so L becomes 1 and the loop ends with L on B. Because the names are strictly ascending, a
  // match can only sit at L.
  while (L <= H) {
    int I = (L + H) / 2;
    int c = CompareString(charencoding[I].setname, key);
    if (c < 0) {
      L = I + 1;
    } else {
      H = I - 1;
      // H still moves left on a match, so the loop keeps narrowing to the lowest equal row instead
      // of stopping early.
      if (c == 0)
        found = true;
    }
  }
  // L is read only when found is set. For a key above every name, L ends at CHARSET_RECORDS, one
  // past the end, and found stays false.
  if (found) {
    // The name comes from charencoding while the alias path below uses charsets; the static_assert
    // makes the two equal.
    _name = charencoding[L].setname;
    return charencoding[L].encoding;
  }

  // Aliases are tried only when no name matched, so a name always wins over an alias. This is a
  // linear scan in table order: an alias listed on several rows, such as CSWINDOWS31LATIN,
  // resolves to the first of them, here ISO-8859-1-WINDOWS-3.1-.
  for (std::size_t i = 0; i < charsets.size(); ++i) {
    for (std::string_view a : charsets[i].aliases) {
      // The first empty entry ends the row's aliases; the static_assert guarantees none follow it.
      if (a.empty())
        break;
      if (a == key) {
        _name = charsets[i].setname;
        return charencoding[i].encoding;
      }
    }
  }
  return CHAR_ENCODING_UNKNOWN;
}

// Returns the charset name for a code page number, such as 65001 giving "UTF-8". Both a listed
// number with a null name, such as 710, and an unlisted number give an empty string, so the caller
// cannot tell these two cases apart.
std::string MicrosoftCodePageToMIMECharset(int cp)
{
  // The first row with this number decides the result.
  for (const TCodePageInfo &row : mscodepageinfo)
    if (row.value == cp)
      return row.alias ? std::string(row.alias) : std::string();
  return {};
}

// True when the text has a '/' and no other MIME special byte. "text/html" passes, while
// "text/html; charset=x" fails on the ';' and the space. Empty halves pass: "/" alone returns
// true.
bool mime_isvalidcontenttype(std::string_view s)
{
  // Only the first slash is exempt, so "a/b/c" fails on its second slash.
  std::size_t slash = s.find('/');
  if (slash == std::string_view::npos)
    return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i != slash && IsMimeSpecial(static_cast<unsigned char>(s[i])))
      return false;
  return true;
}

// Upper-case letters are folded to lower case before the test, so "HTTP" passes. Letters, digits,
// '+', '-' and '.' are accepted in any position, so a leading digit passes, and an empty text
// passes because all_of on nothing is true.
bool uri_isvalidscheme(std::string_view s)
{
  return std::all_of(s.begin(), s.end(), [](char c) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

bool uri_split(std::string_view url, std::string &scheme, std::string &authority, std::string &path,
               std::string &query)
{
  // Outputs are built in locals: the caller may pass url's own storage as one of them.
  std::string s, a, p, q;
  // ok reflects only the scheme check; the other parts are still split and returned when the
  // scheme is invalid.
  bool ok = false;
  std::size_t colon = url.find(':');
  // The first colon ends the scheme. A leading colon is refused, so ":x" yields nothing.
  if (colon != std::string_view::npos && colon > 0) {
    s = LowString(url.substr(0, colon));
    ok = uri_isvalidscheme(s);
    std::string_view rest = url.substr(colon + 1);
    bool hierarchical = false;
    // The authority runs to the first '/' or '?' and is not trimmed, so any user or port text
    // stays inside it.
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      // find returns npos when neither byte is present, and min turns that into the rest's full
      // length.
      std::size_t end = std::min(rest.find_first_of("/?"), rest.size());
      a = rest.substr(0, end);
      rest.remove_prefix(end);
      hierarchical = true;
    }
    // After an authority, rest starts with '/', with '?' or is empty, so this takes the path only
    // when one is there. Without "//", a scheme such as "file:/x" still yields the path "/x".
    if (rest.starts_with('/')) {
      std::size_t end = std::min(rest.find('?'), rest.size());
      p = Trim(rest.substr(0, end));
      rest.remove_prefix(end);
      hierarchical = true;
    }
    // A '#' is not treated specially here and stays in the path or the query.
    std::size_t mark = rest.find('?');
    if (hierarchical) {
      // In the hierarchical case, rest is now either empty or starts with '?', so the query is
      // taken only at position 0.
      if (mark == 0)
        q = Trim(rest.substr(1));
    } else if (mark == std::string_view::npos) {
      p = Trim(rest);  // urn:isbn:123 has the path isbn:123
    } else {
      // An opaque part with a query, as in mailto:a@b?subject=x.
      p = Trim(rest.substr(0, mark));
      q = Trim(rest.substr(mark + 1));
    }
  }
  // The outputs are assigned only after url is no longer read, so an output that shares url's
  // storage cannot change the input mid-parse.
  scheme = std::move(s);
  authority = std::move(a);
  path = std::move(p);
  query = std::move(q);
  return ok;
}

// Splits an HTTP path at its last slash, always returning true. "/a/b.html" gives dir "/a" and
// name "b.html", and "/x" gives an empty dir and "x". A path ending in '/', such as "/a/", is kept
// whole as dir with an empty name, while a path without a slash, such as "b.html", is kept whole
// as name with an empty dir.
bool http_pathsplit(std::string_view path, std::string &dir, std::string &name)
{
  // The trimmed copy is taken first, so dir or name may share storage with path.
  std::string d = Trim(path);
  std::string n;
  if (!d.empty() && d.back() != '/') {
    std::size_t slash = d.rfind('/');
    if (slash == std::string::npos) {
      // A bare name has no folder part.
      n = std::move(d);
      // A moved-from string is valid but its value is unspecified, so it is cleared to make dir
      // empty.
      d.clear();
    } else {
      // The slash itself goes to neither part: the name starts after it and erase cuts dir just
      // before it.
      n = d.substr(slash + 1);
      d.erase(slash);
    }
  }
  dir = std::move(d);
  name = std::move(n);
  return true;
}

}  // namespace qiv

/*
 * Defines the three mapping tables as constant data; nothing here computes. Element 0 of each
 * table is an empty row. Rows 1 to 23 follow the same order of groups and labels in every table,
 * so one row index names the same field in all three. Only the third string differs per store: an
 * XMP property, a PAD element path, or a summary-information property. An empty string marks a
 * field the store lacks.
 */
#include "qiv/editor/mapping.h"

namespace qiv {

// The double braces are needed: the outer pair initialises the std::array and the inner pair its
// built-in array member. If a row were dropped, the last element would be filled with empty views
// instead of failing to compile, so only the tests catch a short table.
const TMappingTable XMPMapping = {{
    {"", "", ""},
    {"Basic", "Description", "dc:description"},
    {"Basic", "Subject", "dc:subject"},
    {"Basic", "Title", "dc:title"},
    {"Basic", "Creator", "dc:creator"},
    {"Basic", "Short Desc.", "qiv:shortdescription"},
    {"Extended", "Relation", "dc:relation"},
    {"Extended", "Publisher", "dc:publisher"},
    {"Extended", "Contributor", "dc:contributor"},
    {"Extended", "Origin", "qiv:origin"},
    {"Extended", "Date", "dc:date"},
    {"Extended", "Version", "dc:version"},
    {"Extended", "Type", "dc:type"},
    {"Extended", "Coverage", "dc:coverage"},
    {"Extended", "Identifier", "dc:identifier"},
    {"Extended", "Source", "dc:source"},
    {"Internal", "Language", "dc:language"},
    {"Internal", "Format", "dc:format"},
    {"Internal", "Crc-32", "dc:crc32"},
    {"Internal", "Operating system", "qiv:os"},
    {"Internal", "Metadata date", "xmp:MetadataDate"},
    {"Rights", "Rights statement", "dc:rights"},
    {"Rights", "Usage terms", "xmpRights:UsageTerms"},
    {"Rights", "License type", "qiv:licensetype"},
}};

// Some names hold several paths separated by commas, or a trailing comma, or a note in
// parentheses. They are kept exactly as written, and mapping_test compares several of them
// character for character, so editing one of these texts means editing the test too.
const TMappingTable PADMapping = {{
    {"", "", ""},
    {"Basic", "Description",
     "XML_DIZ_INFO/Program_Descriptions/English/Char_Desc_450, "
     "XML_DIZ_INFO/Program_Descriptions/XXXXXX/Char_Desc_450,"},
    {"Basic", "Subject",
     "XML_DIZ_INFO/Program_Descriptions/English/Keywirds, "
     "XML_DIZ_INFO/Program_Descriptions/XXXXXX/Keywords,"},
    {"Basic", "Title", "XML_DIZ_INFO/Program_Info/Program_Name"},
    {"Basic", "Creator", "XML_DIZ_INFO/Company_Info/Contact_Info/ (either Contact or Author subfield)"},
    {"Basic", "Short Desc.",
     "XML_DIZ_INFO/Program_Descriptions/English/Char_Desc_250, "
     "XML_DIZ_INFO/Program_Descriptions/XXXXXX/Char_Desc_250,"},
    {"Extended", "Relation", ""},
    {"Extended", "Publisher", "XML_DIZ_INFO/Company_Info/Company_Name"},
    {"Extended", "Contributor", ""},
    {"Extended", "Origin", ""},
    {"Extended", "Date",
     "XML_DIZ_INFO/Program_Info/Program_Release_Month,XML_DIZ_INFO/Program_Info/Program_Release_Day,"
     "XML_DIZ_INFO/Program_Info/Program_Release_Year,"},
    {"Extended", "Version", "XML_DIZ_INFO/Program_Info/Program_Version"},
    {"Extended", "Type", "XML_DIZ_INFO/Program_Info/Program_Category_Class"},
    {"Extended", "Coverage", ""},
    {"Extended", "Identifier", ""},
    {"Extended", "Source", ""},
    {"Internal", "Language", "XML_DIZ_INFO/Program_Info/Program_Language"},
    {"Internal", "Format", ""},
    {"Internal", "Crc-32", ""},
    {"Internal", "Operating system", "XML_DIZ_INFO/Program_Info/Program_OS_Support"},
    {"Internal", "Metadata date", ""},
    {"Rights", "Rights statement", ""},
    {"Rights", "Usage terms", "XML_DIZ_INFO/Permissions/EULA"},
    {"Rights", "License type", "XML_DIZ_INFO/Program_Info/Program_Type"},
}};

// Only rows 1 to 4 (Description to Creator) and row 11 (Version) name a property here; every other
// row is empty, which ThePropertySetNamesFiveFields checks both ways.
const TMappingTable PropertySetMapping = {{
    {"", "", ""},
    {"Basic", "Description", "FMTID_SummaryInformation.PID_COMMENTS"},
    {"Basic", "Subject", "FMTID_SummaryInformation.PID_KEYWORDS"},
    {"Basic", "Title", "FMTID_SummaryInformation.PID_TITLE"},
    {"Basic", "Creator", "FMTID_SummaryInformation.PID_AUTHOR"},
    {"Basic", "Short Desc.", ""},
    {"Extended", "Relation", ""},
    {"Extended", "Publisher", ""},
    {"Extended", "Contributor", ""},
    {"Extended", "Origin", ""},
    {"Extended", "Date", ""},
    {"Extended", "Version", "FMTID_SummaryInformation.PID_REVNUMBER"},
    {"Extended", "Type", ""},
    {"Extended", "Coverage", ""},
    {"Extended", "Identifier", ""},
    {"Extended", "Source", ""},
    {"Internal", "Language", ""},
    {"Internal", "Format", ""},
    {"Internal", "Crc-32", ""},
    {"Internal", "Operating system", ""},
    {"Internal", "Metadata date", ""},
    {"Rights", "Rights statement", ""},
    {"Rights", "Usage terms", ""},
    {"Rights", "License type", ""},
}};

}  // namespace qiv

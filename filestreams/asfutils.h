// Identifiers of the Advanced Systems Format: object, stream-type and other
// GUIDs in the text form StreamReadUUID gives (upper-case, 8-4-4-4-12), and
// the numeric codes of codec types and attribute values.
#pragma once

#include <cstdint>
#include <string_view>

namespace qiv::asfutils {

// Top-level objects.
inline constexpr std::string_view ASF_Header_Object = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
// These strings are compared as text with StreamReadUUID's output, so each must keep upper-case
// hex and the 8-4-4-4-12 layout. This one differs from ASF_Header_Object only in the last digit of
// its first group, so a test on a prefix or on the tail cannot tell them apart.
inline constexpr std::string_view ASF_Data_Object = "75B22636-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view ASF_Simple_Index_Object = "33000890-E5B1-11CF-89F4-00A0C90349CB";
inline constexpr std::string_view ASF_Index_Object = "D6E229D3-35DA-11D1-9034-00A0C90349BE";
inline constexpr std::string_view ASF_Media_Object_Index_Object = "FEB103F8-12AD-4C64-840F-2A1D2F7AD48C";
inline constexpr std::string_view ASF_Timecode_Index_Object = "3CB73FD0-0C4A-4803-953D-EDF7B6228F0C";

// Objects of the header.
inline constexpr std::string_view ASF_File_Properties_Object = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
// StreamReadUUID reads the first three groups little-endian, so the file holds their bytes
// reversed. For this identifier the stream starts with the bytes 91 07 DC B7, not B7 DC 07 91.
inline constexpr std::string_view ASF_Stream_Properties_Object = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
inline constexpr std::string_view ASF_Header_Extension_Object = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";
inline constexpr std::string_view ASF_Codec_List_Object = "86D15240-311D-11D0-A3A4-00A0C90348F6";
inline constexpr std::string_view ASF_Script_Command_Object = "1EFB1A30-0B62-11D0-A39B-00A0C90348F6";
inline constexpr std::string_view ASF_Marker_Object = "F487CD01-A951-11CF-8EE6-00C00C205365";
inline constexpr std::string_view ASF_Bitrate_Mutual_Exclusion_Object = "D6E229DC-35DA-11D1-9034-00A0C90349BE";
// It shares every group but the first with ASF_Header_Object, ASF_Data_Object and
// ASF_Content_Description_Object; only that group's last digit separates them.
inline constexpr std::string_view ASF_Error_Correction_Object = "75B22635-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view ASF_Content_Description_Object = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view ASF_Extended_Content_Description_Object = "D2D0A440-E307-11D2-97F0-00A0C95EA850";
// It differs from ASF_Content_Encryption_Object and ASF_Digital_Signature_Object only in the last
// digit of the first group (A, B, C).
inline constexpr std::string_view ASF_Content_Branding_Object = "2211B3FA-BD23-11D2-B4B7-00A0C955FC6E";
inline constexpr std::string_view ASF_Stream_Bitrate_Properties_Object = "7BF875CE-468D-11D1-8D82-006097C9A2B2";
inline constexpr std::string_view ASF_Content_Encryption_Object = "2211B3FB-BD23-11D2-B4B7-00A0C955FC6E";
inline constexpr std::string_view ASF_Extended_Content_Encryption_Object = "298AE614-2622-4C17-B935-DAE07EE9289C";
inline constexpr std::string_view ASF_Alt_Extended_Content_Encryption_Obj = "FF889EF1-ADEE-40DA-9E71-98704BB928CE";
inline constexpr std::string_view ASF_Digital_Signature_Object = "2211B3FC-BD23-11D2-B4B7-00A0C955FC6E";
inline constexpr std::string_view ASF_Padding_Object = "1806D474-CADF-4509-A4BA-9AABCB96AAE8";

// Objects of the header extension.
inline constexpr std::string_view ASF_Extended_Stream_Properties_Object = "14E6A5CB-C672-4332-8399-A96952065B5A";
// These identifiers are grouped as objects of the header extension; their text form follows the
// same layout as the top-level ones.
inline constexpr std::string_view ASF_Advanced_Mutual_Exclusion_Object = "A08649CF-4775-4670-8A16-6E35357566CD";
inline constexpr std::string_view ASF_Group_Mutual_Exclusion_Object = "D1465A40-5A79-4338-B71B-E36B8FD6C249";
inline constexpr std::string_view ASF_Stream_Prioritization_Object = "D4FED15B-88D3-454F-81F0-ED5C45999E24";
inline constexpr std::string_view ASF_Bandwidth_Sharing_Object = "A69609E6-517B-11D2-B6AF-00C04FD908E9";
inline constexpr std::string_view ASF_Language_List_Object = "7C4346A9-EFE0-4BFC-B229-393EDE415C85";
inline constexpr std::string_view ASF_Metadata_Object = "C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA";
inline constexpr std::string_view ASF_Metadata_Library_Object = "44231C94-9498-49D1-A141-1D134E457054";
// It shares its last four groups with ASF_Index_Object, ASF_Bitrate_Mutual_Exclusion_Object and
// the three mutex types below, so every comparison must cover the whole string.
inline constexpr std::string_view ASF_Index_Parameters_Object = "D6E229DF-35DA-11D1-9034-00A0C90349BE";
inline constexpr std::string_view ASF_Media_Object_Index_Parameters_Obj = "6B203BAD-3F11-48E4-ACA8-D7613DE2CFA7";
inline constexpr std::string_view ASF_Timecode_Index_Parameters_Object = "F55E496D-9797-4B5D-8C8B-604DFE9BFB24";

// Stream types.
inline constexpr std::string_view ASF_Audio_Media = "F8699E40-5B4D-11CF-A8FD-00805F5C442B";
inline constexpr std::string_view ASF_Video_Media = "BC19EFC0-5B4D-11CF-A8FD-00805F5C442B";
inline constexpr std::string_view ASF_Command_Media = "59DACFC0-59E6-11D0-A3AC-00A0C90348F6";
inline constexpr std::string_view ASF_JFIF_Media = "B61BE100-5B4E-11CF-A8FD-00805F5C442B";
inline constexpr std::string_view ASF_Degradable_JPEG_Media = "35907DE0-E415-11CF-A917-00805F5C442B";
inline constexpr std::string_view ASF_File_Transfer_Media = "91BD222C-F21C-497A-8B6D-5AA86BFC0185";
inline constexpr std::string_view ASF_Binary_Media = "3AFB65E2-47EF-40F2-AC2C-70A90D71D343";

// Web stream type-specific data.
inline constexpr std::string_view ASF_Web_Stream_Media_Subtype = "776257D4-C627-41CB-8F81-7AC7FF1C40CC";
inline constexpr std::string_view ASF_Web_Stream_Format = "DA1E6B13-8359-4050-B398-388E965BF00C";

// Error correction types.
inline constexpr std::string_view ASF_No_Error_Correction = "20FB5700-5B55-11CF-A8FD-00805F5C442B";
inline constexpr std::string_view ASF_Audio_Spread = "BFC3CD50-618F-11CF-8BB2-00AA00B4E220";

// Mutual exclusion and bandwidth sharing types.
inline constexpr std::string_view ASF_Mutex_Language = "D6E22A00-35DA-11D1-9034-00A0C90349BE";
inline constexpr std::string_view ASF_Mutex_Bitrate = "D6E22A01-35DA-11D1-9034-00A0C90349BE";
inline constexpr std::string_view ASF_Mutex_Unknown = "D6E22A02-35DA-11D1-9034-00A0C90349BE";
// The exclusive and partial sharing types differ only in the first group's last digit (A against
// B).
inline constexpr std::string_view ASF_Bandwidth_Sharing_Exclusive = "AF6060AA-5197-11D2-B6AF-00C04FD908E9";
inline constexpr std::string_view ASF_Bandwidth_Sharing_Partial = "AF6060AB-5197-11D2-B6AF-00C04FD908E9";

// Payload extension systems.
inline constexpr std::string_view ASF_Payload_Ext_Syst_Sample_Duration = "C6BD9450-867F-4907-83A3-C77921B733AD";
inline constexpr std::string_view ASF_Payload_Ext_Syst_Pixel_Aspect_Ratio = "1B1EE554-F9EA-4BC8-821A-376B74E4C4B8";
inline constexpr std::string_view ASF_Payload_Extension_System_Timecode = "399595EC-8667-4E2D-8FDB-98814CE76C1E";
inline constexpr std::string_view ASF_Payload_Ext_System_Content_Type = "D590DC20-07BC-436C-9CF7-F3BBFBF1A4DC";
inline constexpr std::string_view ASF_Payload_Ext_System_File_Name = "E165EC0E-19ED-45D7-B4A7-25CBD1E28E9B";

// Reserved identifiers inside other objects: of the header extension, the
// codec list, the script command and the marker objects.
inline constexpr std::string_view ASF_Reserved_1 = "ABD3D211-A9BA-11CF-8EE6-00C00C205365";
// It differs from ASF_Codec_List_Object only in the last digit of its first group (1 against 0).
inline constexpr std::string_view ASF_Reserved_2 = "86D15241-311D-11D0-A3A4-00A0C90348F6";
inline constexpr std::string_view ASF_Reserved_3 = "4B1ACBE3-100B-11D0-A39B-00A0C90348F6";
inline constexpr std::string_view ASF_Reserved_4 = "4CFEDB20-75F6-11CF-9C0F-00A0C90349CB";

// These are 16-bit codec type codes; a value other than 1 or 2 matches neither constant.
constexpr uint16_t ASF_CODEC_TYPE_AUDIO = 1;
constexpr uint16_t ASF_CODEC_TYPE_VIDEO = 2;

// Value types of extended content description attributes.
constexpr uint16_t ASF_TYPE_UTF16 = 0;
// The codes are numbered by the format, not by width: WORD is 5 after QWORD's 4. They cannot be
// used to order types by size, and a code above 5 matches none of them.
constexpr uint16_t ASF_TYPE_BYTE = 1;
constexpr uint16_t ASF_TYPE_BOOLEAN = 2;
constexpr uint16_t ASF_TYPE_DWORD = 3;
constexpr uint16_t ASF_TYPE_QWORD = 4;
constexpr uint16_t ASF_TYPE_WORD = 5;

}  // namespace qiv::asfutils

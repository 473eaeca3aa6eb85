/*
 * Builds the inputs of a schema check on disk: XSD texts, a game and map folder pair, and a bulk
 * set of map files. Constructing SchemaGame prepares both folders and points its GameEnv and
 * MapFiles at them; its two writers then add files below those roots. The sample schema and the
 * bulk writer belong together, since the generated entries use the schema's fruitType attributes,
 * with deliberate mistakes at fixed positions.
 */
#include "support/formats/schema_folders.hpp"

#include <fmt/format.h>

#include "core/checks/schema/check.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

// The declarations go in as an argument, not as part of the format string, so braces inside them,
// as in a pattern, need no escaping.
std::string xsd_text(std::string_view declarations) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n{}\n</xs:schema>\n",
        declarations);
}

// "vector3" narrows the list type "floats" with a pattern of three tokens, so "1.5 0 1" fits and
// "1 2" does not. Tests depend on these names and on FruitType being declared after its use.
std::string sample_map_schema() {
    return xsd_text(R"(
  <xs:simpleType name="flag"><xs:restriction base="xs:string"><xs:pattern value="true|false"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="floats"><xs:list itemType="xs:float"/></xs:simpleType>
  <xs:simpleType name="vector3"><xs:restriction base="floats"><xs:pattern value="\S+ \S+ \S+"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="season">
    <xs:restriction base="xs:string">
      <xs:enumeration value="spring"/><xs:enumeration value="summer"/>
      <xs:enumeration value="autumn"/><xs:enumeration value="winter"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:element name="map">
    <xs:annotation><xs:documentation>The map configuration.</xs:documentation></xs:annotation>
    <xs:complexType>
      <xs:sequence>
        <xs:element name="fruitTypes">
          <xs:complexType>
            <xs:choice maxOccurs="unbounded"><xs:element name="fruitType" type="FruitType"/></xs:choice>
          </xs:complexType>
        </xs:element>
        <xs:element name="filename" type="xs:string"/>
        <xs:element name="extras"><xs:complexType><xs:sequence><xs:any/></xs:sequence></xs:complexType></xs:element>
        <xs:element name="i18n">
          <xs:complexType><xs:sequence><xs:element name="text"><xs:complexType/></xs:element></xs:sequence></xs:complexType>
        </xs:element>
      </xs:sequence>
      <xs:attribute name="title" type="xs:string"/>
    </xs:complexType>
  </xs:element>
  <xs:complexType name="FruitType">
    <xs:sequence>
      <xs:element name="growth" type="xs:int"/>
      <xs:element name="title" type="xs:string"/>
    </xs:sequence>
    <xs:attribute name="name" type="xs:string" use="required"/>
    <xs:attribute name="filename" type="xs:string"/>
    <xs:attribute name="enabled" type="flag"/>
    <xs:attribute name="position" type="vector3"/>
    <xs:attribute name="season" type="season"/>
    <xs:attribute name="speedLimit" type="xs:float"/>
    <xs:attribute name="count" type="xs:int"/>
  </xs:complexType>)");
}

// Both paths derive from `dir`, which must stay declared ahead of them because members are
// initialised in declaration order. The schema folder is created here, so it exists even when a
// test writes no schema.
SchemaGame::SchemaGame() : game_dir(dir / "game"), map_dir(dir / "MyMap") {
    fs::create_directories(schema_folder(game_dir));
    write_bytes(map_dir / "modDesc.xml", "<modDesc descVersion=\"90\"/>");
    env.game_dir = game_dir;
    env.mod_name = "MyMap";
    files.mod_dir = map_dir;
}

// The name has to be relative: joining an absolute path would replace the schema folder
// altogether. The same holds for `rel` in map_file.
fs::path SchemaGame::schema(std::string_view file_name, std::string_view text) const {
    const fs::path path = schema_folder(game_dir) / fs::path(file_name);
    write_bytes(path, text);
    return path;
}

// Only the disk changes; `files` keeps the state the constructor gave it.
fs::path SchemaGame::map_file(std::string_view rel, std::string_view text) const {
    const fs::path path = map_dir / fs::path(rel);
    write_bytes(path, text);
    return path;
}

// Splits the total evenly: 1,000,000 bytes over 4 files aims at 250,000 each. Zero files skips the
// loop and returns 0, with the divisor 1 only preventing a division by zero.
std::size_t write_schema_scale_map(const fs::path& map_dir, std::size_t files, std::size_t total_bytes) {
    const std::size_t per_file = total_bytes / (files == 0 ? 1 : files);
    std::size_t written = 0;
    for (std::size_t f = 0; f < files; ++f) {
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<map title=\"Scale\">\n  <fruitTypes>\n";
        // The size is tested before each entry is added, so a file overshoots its share by up to
        // one entry plus the closing tags. A share smaller than the opening text yields an empty
        // list. Numbering restarts at 0, so each file gets the same content.
        for (std::size_t i = 0; text.size() < per_file; ++i) {
            // Every 50th entry has a misspelt attribute and a number written with a comma.
            const bool faulty = i % 50 == 7;
            // Entries 7, 57, 107 and so on are faulty: number 7 carries fliename="fruits/f7.xml"
            // and speedLimit="1,5", while its position "7.5 0 7" stays valid.
            text += fmt::format(
                "    <fruitType name=\"FRUIT{}\" {}=\"fruits/f{}.xml\" enabled=\"true\" "
                "position=\"{}.5 0 {}\" season=\"summer\" speedLimit=\"{}\">"
                "<growth>{}</growth><title>Fruit {}</title></fruitType>\n",
                i, faulty ? "fliename" : "filename", i, i, i, faulty ? "1,5" : "12.5", i % 9, i);
        }
        text += "  </fruitTypes>\n  <filename>maps/map.i3d</filename>\n</map>\n";
        write_bytes(map_dir / fmt::format("xml/part{:03}.xml", f), text);
        written += text.size();
    }
    return written;
}

}  // namespace vrn::test

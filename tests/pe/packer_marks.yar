// Marks that packer and dropper heuristics score in a Windows program.
// None of them may match a Packboot bootstrap: check_static_profile.py
// runs these rules over the stub, the sample bootstrap and a built one.
import "pe"

// Headers compacted by dropping the DOS stub program: the PE header sits
// right behind the 64-byte MZ header.
rule HeadersWithoutDosStub
{
    condition:
        uint16(0) == 0x5A4D and uint32(0x3C) < 0x80
}

// Section names the common executable packers leave behind.
rule PackerSectionName
{
    condition:
        for any s in pe.sections : (
            s.name == "UPX0" or s.name == "UPX1" or s.name == "UPX2" or
            s.name == ".aspack" or s.name == ".adata" or s.name == ".petite" or
            s.name == "MPRESS1" or s.name == "MPRESS2" or s.name == ".nsp0" or
            s.name == ".nsp1" or s.name == ".packed" or s.name == ".themida" or
            s.name == ".vmp0" or s.name == ".vmp1" or s.name == "pebundle")
}

// A section both writable and executable: where unpacked code is written
// and then run.
rule WritableExecutableSection
{
    condition:
        for any s in pe.sections : (s.characteristics & 0xA0000000 == 0xA0000000)
}

// The entry point outside every executable section's bytes in the file.
rule EntryPointOutsideCode
{
    condition:
        pe.is_pe and not for any s in pe.sections : (
            s.characteristics & pe.SECTION_MEM_EXECUTE != 0 and
            pe.entry_point >= s.raw_data_offset and
            pe.entry_point < s.raw_data_offset + s.raw_data_size)
}

// Hardly any imports: a program that finds its functions itself.
rule ImportsHidden
{
    condition:
        pe.is_pe and pe.number_of_imported_functions < 5
}

// Data after the last section that is not a signature.
rule UnsignedOverlay
{
    condition:
        pe.is_pe and pe.overlay.size > 0 and
        pe.data_directories[pe.IMAGE_DIRECTORY_ENTRY_SECURITY].size == 0
}

// Payload resources (of the type PayloadType, payload/payload_names.h) and the files they become.
#ifndef PACKBOOT_PAYLOAD_RESOURCE_PAYLOAD_H
#define PACKBOOT_PAYLOAD_RESOURCE_PAYLOAD_H

#include <stdint.h>
#include <windows.h>

// A located payload resource. bytes is null when the resource is absent.
struct ResourceBlob {
    const uint8_t* bytes;    // inside the loaded image; read only, never freed
    uint32_t length;         // resource size in bytes; 0 when absent
    HGLOBAL releaseHandle;   // for ReleaseResource; null when absent
};

// One payload file being written.
struct OutputFile {
    HANDLE handle;     // INVALID_HANDLE_VALUE when creation failed
    const char* path;  // the path it was created under, for emptying it again
};

struct ResourceBlob LocateResource(const char* name);
void ReleaseResource(HGLOBAL releaseHandle);

int CreateOutputFile(struct OutputFile* file, const char* path);
// Writes length bytes in one platform call and returns length; when the
// call fails or writes fewer bytes, makes the file again, empty, and
// returns 0 (the handle is then the new file's, or INVALID_HANDLE_VALUE).
uint32_t WriteOutputFile(struct OutputFile* file, const void* bytes, uint32_t length);
void CloseOutputFile(struct OutputFile* file);

// Writes the named resource unchanged into the file at path. 1 when the
// resource exists (written or not), 0 when it does not.
int StageRawPayload(const char* path, const char* resourceName);

// Phase 4: Pack1, Pack2, ... (hexadecimal) into files 1, 2, ... (decimal)
// in the workspace, until the next resource is missing.
extern int32_t PackCounter;
void StageNumberedPacks(void);
void ResetPackState(void);

#endif

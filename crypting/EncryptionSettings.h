#pragma once
// The provider and cipher that files are encrypted with, kept per machine in
// the registry and filled in automatically on first use. One record per
// process; decrypting never uses it (a file names its own provider).

#include "platform/cryptoapi.h"
#include "platform/types.h"

// HKLM key of the settings.
#define ShellSettingsKey u"Software\\ZUVEX\\Shell\\Encryption"

class EncryptionSettings {
public:
    // Zeroes the record, reads the registry values and makes the automatic
    // choice for what is missing (not saved).
    void Load();
    // Writes the five values; false when the key or a value cannot be written.
    BOOL Save() const;

    // Whether a provider and a cipher are chosen.
    BOOL HasCipher() const { return m_provider[0] != 0 && m_algorithmId != 0; }

    // A cipher the settings may choose: a block cipher of the data-encryption class.
    static BOOL IsQualifyingCipher(ALG_ID id);

    WCHAR m_provider[256] = {};
    WCHAR m_algorithm[64] = {};
    DWORD m_algorithmId = 0;
    WCHAR m_keyPath[260] = {};
    DWORD m_bits = 0;

private:
    void ChooseProvider();
    void ChooseAlgorithm();
};

// The process's record: made and loaded at start, freed at exit.
EncryptionSettings* CreateProcessEncryptionSettings();
void FreeProcessEncryptionSettings();
EncryptionSettings* ProcessEncryptionSettings();

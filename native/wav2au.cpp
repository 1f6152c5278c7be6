#include "native/names.h"
#include "native/services.h"
#include "sound/sound_clip.h"

bool services::wav2au(std::string_view wavFile, std::string_view auFile) {
    NameBuffer wavName;
    NameBuffer auName;
    if (!takeName(wavFile, wavName) || !takeName(auFile, auName)) return false;
    SoundClip clip;
    if (!clip.readWave(wavName)) return false;
    // A sound whose frames the AU header cannot count leaves nothing to write.
    if (!clip.reduceChannels(1) || !clip.resample(8012)) return false;
    return clip.writeAu(auName);
}

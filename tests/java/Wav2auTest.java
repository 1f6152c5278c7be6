import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.Set;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioSystem;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** AU files, read by hand and by javax.sound, the independent reader. */
class Wav2auTest {
    @TempDir
    Path scratch;

    // Header fields read by hand, then by Java's own sound reader; the
    // number of frames.
    static long checkAu(Path au, String what) throws Exception {
        byte[] b = Files.readAllBytes(au);
        assertTrue(b.length >= 24, what + ": at least a header");
        assertEquals(".snd", new String(b, 0, 4, StandardCharsets.US_ASCII), what + ": magic .snd");
        assertEquals(24, VornTestSupport.u32be(b, 4), what + ": data offset");
        assertEquals(b.length - 24, VornTestSupport.u32be(b, 8), what + ": data length is the rest of the file");
        assertEquals(1, VornTestSupport.u32be(b, 12), what + ": encoding mu-law");
        assertEquals(8012, VornTestSupport.u32be(b, 16), what + ": sample rate");
        assertEquals(1, VornTestSupport.u32be(b, 20), what + ": channels");
        AudioFileFormat format = AudioSystem.getAudioFileFormat(au.toFile());
        AudioFormat f = format.getFormat();
        assertSame(AudioFileFormat.Type.AU, format.getType(), what + ": javax.sound reads an AU file");
        assertSame(AudioFormat.Encoding.ULAW, f.getEncoding(), what + ": javax.sound sees mu-law");
        assertTrue(f.getSampleRate() == 8012f && f.getChannels() == 1 && f.getSampleSizeInBits() == 8,
                   what + ": javax.sound sees 8012 Hz, one channel, 8 bits: " + f);
        assertEquals(b.length - 24, format.getFrameLength(), what + ": javax.sound frame count");
        return b.length - 24;
    }

    // The data chunk's size, found by walking the chunks.
    static long wavDataBytes(Path wav) throws IOException {
        byte[] b = Files.readAllBytes(wav);
        int at = 12;
        while (at + 8 <= b.length) {
            String id = new String(b, at, 4, StandardCharsets.US_ASCII);
            long size = ByteBuffer.wrap(b, at + 4, 4).order(ByteOrder.LITTLE_ENDIAN).getInt() & 0xFFFFFFFFL;
            if (id.equals("data")) return size;
            at += 8 + size + (size & 1);
        }
        throw new IOException("no data chunk in " + wav);
    }

    // One second of 44100 Hz stereo: exactly 8012 frames.
    @Test
    void oneSecondOfStereoGives8012Frames() throws Exception {
        Path stereo = VornTestSupport.copyFixture("stereo-s16-44100.wav", scratch, "stereo.wav");
        Path stereoAu = scratch.resolve("stereo.au");
        assertEquals(1, VornNative.wav2au(stereo.toString(), stereoAu.toString()), "wav2au stereo 44100");
        assertEquals(8012, checkAu(stereoAu, "stereo 44100"), "one second gives 8012 frames");
    }

    // Already 8012 Hz mono: one frame per input frame, give or take the
    // rounding of the length to whole words.
    @Test
    void monoAt8012KeepsItsFrames() throws Exception {
        Path mono = VornTestSupport.copyFixture("mono-s16-8012.wav", scratch, "mono.wav");
        Path monoAu = scratch.resolve("mono.au");
        assertEquals(1, VornNative.wav2au(mono.toString(), monoAu.toString()), "wav2au mono 8012");
        long inFrames = wavDataBytes(mono) / 2;
        long frames = checkAu(monoAu, "mono 8012");
        assertTrue(frames <= inFrames && frames >= inFrames - 2, "8012 Hz keeps its " + inFrames + " frames, got " + frames);
    }

    @Test
    void eightBitsAt11025() throws Exception {
        Path tone = VornTestSupport.copyFixture("tone-u8-mono-11025.wav", scratch, "tone.wav");
        Path toneAu = scratch.resolve("tone.au");
        assertEquals(1, VornNative.wav2au(tone.toString(), toneAu.toString()), "wav2au 8-bit 11025");
        long expected = wavDataBytes(tone) * 8012 / 11025;
        long toneFrames = checkAu(toneAu, "8-bit 11025");
        assertTrue(Math.abs(toneFrames - expected) <= 4, "11025 Hz gives about " + expected + " frames, got " + toneFrames);
    }

    // Failures: 0, no AU file, an existing one left as it was.
    @Test
    void failuresGiveZeroAndWriteNothing() throws Exception {
        Path fail = VornTestSupport.fresh(scratch, "au-fail");
        Path mono = VornTestSupport.fixture("mono-s16-8012.wav");
        assertEquals(0, VornNative.wav2au(fail.resolve("missing.wav").toString(), fail.resolve("a.au").toString()),
                     "a missing WAV gives 0");
        Path notWav = VornTestSupport.copyFixture("tiny-5x3.gif", fail, "picture.wav");
        assertEquals(0, VornNative.wav2au(notWav.toString(), fail.resolve("b.au").toString()), "a GIF named .wav gives 0");
        assertEquals(0, VornNative.wav2au(mono.toString(), fail.resolve("no/such/dir.au").toString()),
                     "an AU file in a missing directory gives 0");
        Path kept = fail.resolve("kept.au");
        byte[] keep = "an earlier sound".getBytes(StandardCharsets.US_ASCII);
        Files.write(kept, keep);
        assertEquals(0, VornNative.wav2au(fail.resolve("missing.wav").toString(), kept.toString()),
                     "a missing WAV over an existing AU gives 0");
        assertArrayEquals(keep, Files.readAllBytes(kept), "the existing AU file is left as it was");
        assertEquals(Set.of("picture.wav", "kept.au"), new HashSet<>(VornTestSupport.rawNames(fail)),
                     "failures made no file");
    }
}

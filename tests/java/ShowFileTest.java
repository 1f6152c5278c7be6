import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A recording program associated with text files through an XDG tree of the
 * test's own (vorn.xdg; XDG_CONFIG_HOME, XDG_DATA_HOME and PATH point into
 * it): it writes its argument where the test can read it.
 */
class ShowFileTest {
    static Path xdg;

    @TempDir
    Path scratch;

    @BeforeAll
    static void associateTextFilesWithTheRecorder() throws Exception {
        String xdgRoot = System.getProperty("vorn.xdg", "");
        assumeFalse(xdgRoot.isEmpty(), "vorn.xdg is not set");
        xdg = Paths.get(xdgRoot);
        VornTestSupport.deleteTree(xdg);
        Path bin = Files.createDirectories(xdg.resolve("bin"));
        Path apps = Files.createDirectories(xdg.resolve("data/applications"));
        Path config = Files.createDirectories(xdg.resolve("config"));
        Path record = xdg.resolve("record");
        Path recorder = bin.resolve("vorn-recorder");
        Files.writeString(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record + ".tmp\"\nmv \"" + record + ".tmp\" \""
            + record + "\"\n");
        assertTrue(recorder.toFile().setExecutable(true));
        Files.writeString(apps.resolve("vorn-recorder.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Recorder\nExec=vorn-recorder %f\nMimeType=text/plain;\n");
        Files.writeString(config.resolve("mimeapps.list"), "[Default Applications]\ntext/plain=vorn-recorder.desktop\n");
    }

    @Test
    void theAssociatedProgramGetsTheNameWholeAndNoShellRunsIt() throws Exception {
        Path record = xdg.resolve("record");
        Files.deleteIfExists(record);
        Path dir = VornTestSupport.fresh(scratch, "show");
        String name = VornTestSupport.WORLDLY + "; $(touch pwned) 'q'.txt";
        Path file = dir.resolve(name);
        Files.writeString(file, "hello\n");
        Path before = VornTestSupport.cwd();
        assertEquals(1, VornNative.showFile(dir.toString(), file.toString()), "showFile on an associated text file");
        assertEquals(before, VornTestSupport.cwd(), "the current directory is the same after showFile");
        for (int i = 0; i < 100 && !Files.exists(record); ++i) Thread.sleep(100);
        assertTrue(Files.exists(record), "the associated program ran");
        byte[] got = Files.readAllBytes(record);
        assertArrayEquals(file.toString().getBytes(StandardCharsets.UTF_8), got,
                          "the program received the file name whole, as UTF-8: " + new String(got, StandardCharsets.UTF_8));
        assertFalse(Files.exists(dir.resolve("pwned")) || Files.exists(Paths.get("/pwned"))
                        || Files.exists(before.resolve("pwned")), "no shell ran the name");
    }

    @Test
    void noAssociatedProgramGivesZero() throws Exception {
        Path dir = VornTestSupport.fresh(scratch, "show");
        Path unknown = dir.resolve("nothing.vorn-no-such-type");
        Files.writeString(unknown, "?");
        assertEquals(0, VornNative.showFile(dir.toString(), unknown.toString()), "showFile with no associated program gives 0");
    }

    @Test
    void refusesAnUnpairedSurrogate() throws Exception {
        Path dir = VornTestSupport.fresh(scratch, "show");
        assertEquals(0, VornNative.showFile(dir.toString(), "bad\uD800.txt"), "showFile refuses an unpaired surrogate");
    }
}

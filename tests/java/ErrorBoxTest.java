import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The error box on a Linux desktop: in a JVM with a display a write that
 * fails shows a modal dialog of the JVM's toolkit, and the call waits for
 * its OK; in a headless JVM the box stays a line on standard error. Each case
 * is an ErrorBoxChild under a file size limit (and -Xcheck:jni: the box must
 * not call into the JVM while saveJPEG holds its array); the screenshots go
 * to vorn.screenshots.
 */
class ErrorBoxTest {
    static VornTestSupport.Result child(boolean headless, String mode, String call) throws Exception {
        return limited(VornTestSupport.java(), headless, "ErrorBoxChild", mode, call);
    }

    // A JVM under a file size limit of a few kilobytes.
    static VornTestSupport.Result limited(String java, boolean headless, String... program) throws Exception {
        List<String> command = new ArrayList<>(List.of("sh", "-c", "trap '' XFSZ; ulimit -f 4; exec \"$@\"", "sh"));
        command.addAll(VornTestSupport.emulated(java, "-XX:-UsePerfData", "-Xcheck:jni"));
        if (headless) command.add("-Djava.awt.headless=true");
        command.addAll(List.of("-Djava.library.path=" + System.getProperty("java.library.path"),
                               "-Dvorn.data=" + VornTestSupport.DATA, "-cp", System.getProperty("java.class.path")));
        command.addAll(List.of(program));
        return VornTestSupport.exec(command, 120);
    }

    static void assertBoxAnswered(VornTestSupport.Result r, String name) throws Exception {
        String seen = r.text().replaceAll("screenshot=.*", "screenshot=...") + r.err;
        assertEquals(0, r.exit, "the child ran to its end: " + seen);
        assertEquals("shown", VornTestSupport.field(r, "box"), "a dialog titled Error came up: " + seen);
        assertEquals("Cannot write file", VornTestSupport.field(r, "text"), "the box's text");
        assertEquals("OK", VornTestSupport.field(r, "button"), "the box's one button");
        assertEquals("false", VornTestSupport.field(r, "returnedBeforeOk"), "the call waited for OK");
        assertEquals("true", VornTestSupport.field(r, "returnedAfterOk"), "the call returned once OK was pressed: " + seen);
        if ("true".equals(VornTestSupport.field(r, "pressedInToolkit")))
            System.err.println("ErrorBoxTest " + name + ": the X server took none of the Robot's clicks and keys; "
                               + "OK was pressed in the toolkit");
        assertEquals("false", VornTestSupport.field(r, "stillShown"), "OK closed the box: " + seen);
        assertEquals("0", VornTestSupport.field(r, "result"), "the failed write gives 0");
        assertFalse(r.err.contains("Error: Cannot write file"), "the box was not also a line on standard error");
        VornTestSupport.assertNoJniWarnings(r);

        String encoded = VornTestSupport.field(r, "screenshot");
        assertNotNull(encoded, "a screenshot was taken");
        byte[] png = Base64.getDecoder().decode(encoded);
        BufferedImage image = ImageIO.read(new ByteArrayInputStream(png));
        assertTrue(image != null && image.getWidth() > 100 && image.getHeight() > 50, "the screenshot holds the box");
        Path folder = Paths.get(System.getProperty("vorn.screenshots", System.getProperty("java.io.tmpdir")));
        Files.write(folder.resolve("error-box-" + name + ".png"), png);
    }

    @ParameterizedTest
    @ValueSource(strings = {"saveJPEG", "wav2au"})
    void aCallOnAnotherThreadShowsTheBoxAndWaitsForOk(String call) throws Exception {
        assumeTrue(VornTestSupport.X11, "the run has no X server of its own (xvfb-run, Debian package xvfb)");
        assumeTrue(VornTestSupport.hasX11Toolkit(), "this JVM is a headless runtime, without the X11 toolkit");
        VornTestSupport.Result r = child(false, "thread", call);
        assertBoxAnswered(r, call);
        assertEquals("false", VornTestSupport.field(r, "onEventThread"));
        assertEquals("false", VornTestSupport.field(r, "interruptKept"), "nothing interrupted the call");
    }

    // Only the person answers the box; the interrupt is there for the
    // caller once the call is back.
    @Test
    void anInterruptDoesNotAnswerTheBox() throws Exception {
        assumeTrue(VornTestSupport.X11, "the run has no X server of its own (xvfb-run, Debian package xvfb)");
        assumeTrue(VornTestSupport.hasX11Toolkit(), "this JVM is a headless runtime, without the X11 toolkit");
        VornTestSupport.Result r = child(false, "interrupted", "wav2au");
        assertBoxAnswered(r, "interrupted");
        assertEquals("true", VornTestSupport.field(r, "interruptKept"), "the thread is still interrupted after the call");
    }

    // The modal dialog pumps the events itself.
    @Test
    void aCallOnTheEventThreadShowsTheBoxAndWaitsForOk() throws Exception {
        assumeTrue(VornTestSupport.X11, "the run has no X server of its own (xvfb-run, Debian package xvfb)");
        assumeTrue(VornTestSupport.hasX11Toolkit(), "this JVM is a headless runtime, without the X11 toolkit");
        VornTestSupport.Result r = child(false, "eventThread", "saveJPEG");
        assertBoxAnswered(r, "event-thread");
        assertEquals("true", VornTestSupport.field(r, "onEventThread"), "the call ran on the event thread");
    }

    // A runtime made with jlink of java.base alone has no toolkit to show a
    // box with, display or none: the lines, and nothing breaks.
    @Test
    void aJvmWithoutTheDesktopModulePrintsTheLines(@TempDir Path scratch) throws Exception {
        Path jlink = Paths.get(System.getProperty("java.home"), "bin", "jlink");
        assumeTrue(Files.isExecutable(jlink), "the JDK has no jlink");
        Path image = scratch.resolve("java-base");
        VornTestSupport.Result made = VornTestSupport.exec(
            List.of(jlink.toString(), "--add-modules", "java.base", "--output", image.toString()), 240);
        assertEquals(0, made.exit, "jlink: " + made.text() + made.err);
        VornTestSupport.Result r = limited(image.resolve("bin/java").toString(), false, "VornChild", "boxChild");
        assertEquals(0, r.exit, "the child JVM ran to its end: " + r.text() + r.err);
        assertTrue(r.text().contains("saveJPEG=0") && r.text().contains("wav2au=0") && r.text().contains("done"),
                   "both writes failed and the child finished: " + r.text());
        assertEquals(2, r.err.split("Error: Cannot write file\n", -1).length - 1,
                     "one \"Error: Cannot write file\" line per file on standard error:\n" + r.err);
        VornTestSupport.assertNoJniWarnings(r);
    }

    // Under the X server too, when there is one: headless is headless.
    @Test
    void aHeadlessJvmPrintsTheLineAndShowsNothing() throws Exception {
        VornTestSupport.Result r = child(true, "headless", "saveJPEG");
        assertEquals(0, r.exit, "the child ran to its end: " + r.text() + r.err);
        assertEquals("0", VornTestSupport.field(r, "result"), "the failed write gives 0");
        assertEquals("0", VornTestSupport.field(r, "windows"), "no window was made");
        assertEquals(1, r.err.split("Error: Cannot write file\n", -1).length - 1,
                     "one \"Error: Cannot write file\" line on standard error:\n" + r.err);
        VornTestSupport.assertNoJniWarnings(r);
    }
}

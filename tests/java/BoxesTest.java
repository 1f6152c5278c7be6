import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * In a headless JVM error boxes reach standard error and nothing waits for a
 * person: a child JVM under a file size limit of a few kilobytes, where each
 * output's writing fails part way.
 */
class BoxesTest {
    @Test
    void oneCannotWriteFileLinePerFile() throws Exception {
        List<String> command = new ArrayList<>(List.of("sh", "-c", "trap '' XFSZ; ulimit -f 4; exec \"$@\"", "sh"));
        command.addAll(VornTestSupport.emulated(VornTestSupport.java(), "-XX:-UsePerfData",
            "-Djava.awt.headless=true", "-Djava.library.path=" + System.getProperty("java.library.path"),
            "-Dvorn.data=" + VornTestSupport.DATA, "-cp", System.getProperty("java.class.path"), "VornChild",
            "boxChild"));
        VornTestSupport.Result r = VornTestSupport.exec(command, 60);
        assertEquals(0, r.exit, "the child JVM ran to its end without waiting: " + r.text() + r.err);
        assertTrue(r.text().contains("done"), "the child finished: " + r.text());
        List<String> writers = List.of("saveJPEG", "wav2au");
        for (String m : writers) {
            assertTrue(r.text().contains(m + "=0"), m + " past the file size limit gives 0: " + r.text());
        }
        int boxes = r.err.split("Error: Cannot write file", -1).length - 1;
        assertEquals(writers.size(), boxes, "one \"Cannot write file\" box per file on standard error:\n" + r.err);
    }
}

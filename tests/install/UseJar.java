import java.awt.image.BufferedImage;
import java.awt.image.IndexColorModel;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Paths;
import javax.imageio.ImageIO;

/**
 * A program that has only VornNative.jar on its class path, run from source:
 *   java -cp VornNative.jar UseJar.java GIF...
 * For each GIF it prints "result N" of makeTransparent and, when that was 1,
 * whether ImageIO reads the top-left pixel's index as the transparent one;
 * then "library PATH", the libVornNative.so this process mapped.
 */
public class UseJar {
    public static void main(String[] args) throws Exception {
        for (String gif : args) {
            int result = VornNative.makeTransparent(gif);
            System.out.println("result " + result);
            if (result != 1) continue;
            BufferedImage image = ImageIO.read(new File(gif));
            boolean ok = image != null && image.getColorModel() instanceof IndexColorModel
                && ((IndexColorModel) image.getColorModel()).getTransparentPixel()
                       == image.getRaster().getSample(0, 0, 0);
            System.out.println(ok ? "transparent ok" : "transparent wrong");
        }
        for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
            int at = line.indexOf('/');
            if (at >= 0 && line.endsWith("/libVornNative.so")) {
                System.out.println("library " + line.substring(at));
                break;
            }
        }
    }
}

package org.vornnative.internal;

/**
 * The native entry points under {@link org.vornnative.Vorn}. Each runs its
 * service so that nothing reaches the user (no box, no printed line) and
 * puts what the library said during the call into {@code said[0]} (left
 * null when it said nothing); the result is the service's, 1 when its work
 * was done whole and 0 when not.
 *
 * <p>Not part of the API: the package is not exported by the module.
 */
public final class Natives {
    private Natives() {}

    static {
        NativeLibrary.load();
    }

    /** @see org.vornnative.Vorn#copyToClipboard */
    public static native int copyToClipboard(String text, String[][] said);

    /** @see org.vornnative.Vorn#showFile */
    public static native int showFile(String directory, String file, String[][] said);

    /**
     * A "+" entry closes a folder; storedNames has one name for each entry.
     *
     * @see org.vornnative.Vorn#makeCab
     */
    public static native int makeCab(String[] entries, String[] storedNames, String cabDirectory, String cabName,
                                     String[][] said);

    /** @see org.vornnative.Vorn#makeTransparent */
    public static native int makeTransparent(String gifFile, String[][] said);

    /** @see org.vornnative.Vorn#saveJPEG(java.nio.file.Path, int[], int, int) */
    public static native int saveJPEG(String jpegFile, int[] pixels, int width, int height, String[][] said);

    /** @see org.vornnative.Vorn#saveJPEG(java.nio.file.Path, java.awt.image.BufferedImage) */
    public static native int saveImage(String jpegFile, ImageRows rows, int width, int height, String[][] said);

    /** @see org.vornnative.Vorn#wav2au */
    public static native int wav2au(String wavFile, String auFile, String[][] said);
}

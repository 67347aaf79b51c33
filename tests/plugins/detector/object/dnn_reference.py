"""A second reader of a Darknet model: OpenCV's dnn module.

Usage: dnn_reference.py CFG WEIGHTS FRAME WIDTH HEIGHT THRESHOLD NMS
FRAME holds raw RGB24 bytes of the network's input size. Prints one line per
box kept after the threshold and OpenCV's non-maximum suppression:
"class certainty x y w h", the box in network pixels with its top-left
corner, rounded as the detector's adapter does.
"""
import sys

import cv2
import numpy as np


def main():
    cfg, weights, frame = sys.argv[1:4]
    width, height = int(sys.argv[4]), int(sys.argv[5])
    threshold, nms = float(sys.argv[6]), float(sys.argv[7])
    rgb = np.fromfile(frame, dtype=np.uint8).reshape(height, width, 3)
    net = cv2.dnn.readNetFromDarknet(cfg, weights)
    net.setInput(cv2.dnn.blobFromImage(rgb, 1 / 255.0, (width, height), swapRB=False, crop=False))
    boxes, scores, classes = [], [], []
    for output in net.forward(net.getUnconnectedOutLayersNames()):
        for row in output:
            best = int(np.argmax(row[5:]))
            score = float(row[5 + best])
            if score <= threshold:
                continue
            w, h = float(row[2]) * width, float(row[3]) * height
            x, y = float(row[0]) * width - w / 2, float(row[1]) * height - h / 2
            boxes.append([x, y, w, h])
            scores.append(score)
            classes.append(best)
    kept = cv2.dnn.NMSBoxes(boxes, scores, threshold, nms) if boxes else []
    for i in np.array(kept).flatten():
        x, y, w, h = (max(0, int(round(v))) for v in boxes[i])
        print(classes[i], "%.6f" % scores[i], x, y, w, h)


if __name__ == "__main__":
    main()

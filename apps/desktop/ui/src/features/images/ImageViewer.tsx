// The viewer of one image, or two side by side, each pane with its own zoom,
// pan, rotation and colour filters.
import { Download, FlipHorizontal, RotateCcw, RotateCw, Undo2, ZoomIn, ZoomOut } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useErrorText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { MissingFileNotice } from '../../shared/ui/MissingFileNotice';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { Spinner } from '../../shared/ui/Spinner';
import { boundZoom, fitScale, imageName, useImageBytes, VIEW_START, type ClinicalImage, type Size, type ViewState } from './image';

function Pane({ image, onSaveCopy }: { image: ClinicalImage; onSaveCopy: () => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const format = useFormat();
  const { bytes, url } = useImageBytes(image);
  const [view, setView] = useState<ViewState>(VIEW_START);
  const drag = useRef<{ x: number; y: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const change = (next: Partial<ViewState>) => setView((v) => ({ ...v, ...next }));
  const stageRef = useRef<HTMLDivElement>(null);
  const [picture, setPicture] = useState<Size | null>(null);
  const [stageSize, setStageSize] = useState<Size | null>(null);
  // The picture is drawn fitted to the stage; zoom scales that, and the
  // figure shown is the scale against the picture's own pixels.
  const fit = fitScale(picture, stageSize, view.rotate);
  useEffect(() => {
    const stage = stageRef.current;
    if (!stage || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setStageSize({ width: stage.clientWidth, height: stage.clientHeight }));
    observer.observe(stage);
    return () => observer.disconnect();
  }, []);
  // A native listener, not React's passive one, so the wheel never scrolls the page.
  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (e.deltaY === 0) return;
      const notches = Math.max(1, Math.round(Math.abs(e.deltaY) / 100));
      const factor = e.deltaY < 0 ? 1.15 ** notches : 1 / 1.15 ** notches;
      setView((v) => ({ ...v, zoom: boundZoom(v.zoom * factor) }));
    };
    stage.addEventListener('wheel', onWheel, { passive: false });
    return () => stage.removeEventListener('wheel', onWheel);
  }, []);
  const icon = 'size-4';
  let stage;
  if (!image.available) stage = <MissingFileNotice kind="image" id={image.id} />;
  else if (bytes.isError) stage = <Callout tone="danger">{errorText(bytes.error)}</Callout>;
  else if (!url) stage = <Spinner className="size-6" />;
  else
    stage = (
      <img
        src={url}
        alt={imageName(image)}
        data-zoom={view.zoom}
        data-rotate={view.rotate}
        draggable={false}
        onLoad={(e) => setPicture({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
        className={picture ? 'max-w-none shrink-0' : 'max-h-full max-w-full object-contain'}
        style={{
          ...(picture && { width: picture.width * fit, height: picture.height * fit }),
          transform: `translate(${view.x}px, ${view.y}px) rotate(${view.rotate}deg) scale(${view.zoom})`,
          transition: dragging ? 'none' : 'transform 80ms',
          filter: `brightness(${view.brightness}%) contrast(${view.contrast}%)${view.invert ? ' invert(1)' : ''}`,
        }}
      />
    );
  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col gap-2" data-pane={image.id}>
      <div className="flex justify-between text-sm">
        <span className="truncate font-medium">{imageName(image)}</span>
        <span data-zoom-text>{`${format.plain(Math.round(fit * view.zoom * 100))}%`}</span>
      </div>
      <div
        data-stage
        className="flex min-h-0 flex-1 touch-none items-center justify-center overflow-hidden bg-black"
        ref={stageRef}
        onDoubleClick={() => change({ zoom: 1, x: 0, y: 0 })}
        onPointerDown={(e) => {
          drag.current = { x: e.clientX - view.x, y: e.clientY - view.y };
          setDragging(true);
          e.currentTarget.setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => drag.current && change({ x: e.clientX - drag.current.x, y: e.clientY - drag.current.y })}
        onPointerUp={() => {
          drag.current = null;
          setDragging(false);
        }}
      >
        {stage}
      </div>
      <div role="toolbar" aria-label={t('images.tools')} className="flex flex-wrap items-center gap-1">
        <Button variant="ghost" aria-label={t('attachments.zoomOut')} title={t('attachments.zoomOut')} onClick={() => change({ zoom: boundZoom(view.zoom / 1.25) })}>
          <ZoomOut className={icon} aria-hidden="true" />
        </Button>
        <Button variant="ghost" aria-label={t('attachments.zoomIn')} title={t('attachments.zoomIn')} onClick={() => change({ zoom: boundZoom(view.zoom * 1.25) })}>
          <ZoomIn className={icon} aria-hidden="true" />
        </Button>
        <Button variant="ghost" aria-label={t('images.reset')} title={t('images.reset')} onClick={() => setView(VIEW_START)}>
          <Undo2 className={icon} aria-hidden="true" />
        </Button>
        <Button variant="ghost" aria-label={t('images.rotateLeft')} title={t('images.rotateLeft')} onClick={() => change({ rotate: (view.rotate + 270) % 360 })}>
          <RotateCcw className={icon} aria-hidden="true" />
        </Button>
        <Button variant="ghost" aria-label={t('images.rotateRight')} title={t('images.rotateRight')} onClick={() => change({ rotate: (view.rotate + 90) % 360 })}>
          <RotateCw className={icon} aria-hidden="true" />
        </Button>
        <Button variant="ghost" aria-label={t('images.invert')} title={t('images.invert')} aria-pressed={view.invert} onClick={() => change({ invert: !view.invert })}>
          <FlipHorizontal className={icon} aria-hidden="true" />
        </Button>
        <label className="flex items-center gap-1 text-xs">
          {t('images.brightness')}
          <input type="range" min={20} max={250} value={view.brightness} onChange={(e) => change({ brightness: Number(e.target.value) })} />
        </label>
        <label className="flex items-center gap-1 text-xs">
          {t('images.contrast')}
          <input type="range" min={20} max={300} value={view.contrast} onChange={(e) => change({ contrast: Number(e.target.value) })} />
        </label>
        <Button variant="ghost" className="ms-auto" aria-label={t('attachments.saveCopy')} title={t('attachments.saveCopy')} disabled={!image.available} onClick={onSaveCopy}>
          <Download className={icon} aria-hidden="true" />
        </Button>
      </div>
    </div>
  );
}

export function ImageViewer({ images, onClose, onSaveCopy }: { images: ClinicalImage[]; onClose: () => void; onSaveCopy: (image: ClinicalImage) => void }) {
  const { t } = useTranslation();
  const title = images.length === 2 ? t('images.compare') : imageName(images[0]) || t('images.view');
  return (
    <ModalDialog
      open
      title={title}
      onClose={onClose}
      widthClass="w-[calc(100vw-2rem)] h-[calc(100vh-2rem)]"
      fill
      footer={
        <Button variant="secondary" onClick={onClose}>
          {t('common.close')}
        </Button>
      }
    >
      <div className="flex h-full gap-4">
        {images.map((image) => (
          <Pane key={image.id} image={image} onSaveCopy={() => onSaveCopy(image)} />
        ))}
      </div>
    </ModalDialog>
  );
}
